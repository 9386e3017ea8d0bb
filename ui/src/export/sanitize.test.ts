import { describe, expect, it } from 'vitest';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';
import { renderHtmlDocument, type ExportOptions } from './render';

const base: ExportOptions = { title: 't', themeId: 'default', imageMode: 'embed' };

/** The `main` element's content of the exported page. */
async function body(markdown: string, o: Partial<ExportOptions> = {}): Promise<string> {
  const page = await renderHtmlDocument(markdown, { ...base, ...o });
  return page.slice(page.indexOf('<main>') + '<main>'.length, page.indexOf('</main>'));
}

describe("the document's own HTML in an export", () => {
  it.each([
    ['a sized image', '<img src="a.png" alt="x" width="50%">', '<img src="a.png" alt="x" width="50%">'],
    ['an image with height', '<img src="a.png" height="40">', '<img src="a.png" height="40">'],
    ['a line break', 'a<br>b', 'a<br>b'],
    ['keys', 'press <kbd>Ctrl</kbd>+<kbd>S</kbd>', '<kbd>Ctrl</kbd>+<kbd>S</kbd>'],
    ['details', '<details open><summary>more</summary>\n\nhidden text\n\n</details>', '<details open><summary>more</summary>'],
    ['sub and sup', 'H<sub>2</sub>O x<sup>2</sup>', 'H<sub>2</sub>O x<sup>2</sup>'],
    ['underline and mark', '<u>u</u> <mark>m</mark>', '<u>u</u> <mark>m</mark>'],
    ['coloured text', '<span style="color:red">red</span>', '<span style="color:red">red</span>'],
    ['an HTML table', '<table><tr><td colspan="2">c</td></tr></table>', '<td colspan="2">c</td>'],
    ['an anchor keeps its id', '<a id="here"></a>[go](#here)', '<a id="here"></a>'],
    ['a centred block', '<div align="center">mid</div>', '<div align="center">mid</div>'],
    ['an image path with a drive letter', '<img src="C:\\pics\\a.png" width="10">', 'src="C:\\pics\\a.png"'],
    ['an image as data', '![i](data:image/png;base64,AA==)', 'src="data:image/png;base64,AA=="'],
  ])('keeps %s', async (_name, md, kept) => {
    expect(await body(md)).toContain(kept);
  }, HEAVY_TEST_BUDGET_MS);

  it.each([
    ['a script', 'a <script>window.ran=1</script> b', /<script|window\.ran/],
    ['a style element', '<style>body{display:none}</style>', /<style|display:none/],
    ['an event handler', '<img src="x.png" onerror="window.ran=1">', /onerror|window\.ran/],
    ['an event handler on any element', '<div onclick="go()" onmouseover="go()">d</div>', /onclick|onmouseover/],
    ['a frame with its own document', '<iframe srcdoc="<script>top.ran=1</script>"></iframe>', /iframe|srcdoc|ran/],
    ['a frame', '<iframe src="https://e.org"></iframe>', /iframe/],
    ['a plugin object', '<object data="x.swf"></object><embed src="x.swf">', /<object|<embed|x\.swf/],
    ['a form', '<form action="https://e.org"><input name="q"><button>go</button></form>', /<form|action=|<button|name="q"/],
    ['a script link in HTML', '<a href="javascript:alert(1)">x</a>', /javascript:/i],
    ['a script link with blanks and case', '<a href=" JaVa&#x09;ScRiPt:alert(1)">x</a>', /script:/i],
    ['a vbscript link', '<a href="vbscript:msgbox(1)">x</a>', /vbscript:/i],
    ['a data page as a link', '<a href="data:text/html,<b>x</b>">x</a>', /data:text/i],
    ['a data page as an image', '<img src="data:text/html;base64,PGI+">', /data:text/i],
    ['a script link in Markdown', '[a](javascript:alert(1))', /javascript:/i],
    ['an svg with a script', '<svg><script>window.ran=1</script></svg>', /<svg|<script|ran/],
    ['a meta refresh', '<meta http-equiv="refresh" content="0;url=https://e.org">', /<meta|refresh/],
    ['a base address', '<base href="https://e.org/">', /<base/],
  ])('drops %s', async (_name, md, dropped) => {
    expect(await body(md)).not.toMatch(dropped);
  }, HEAVY_TEST_BUDGET_MS);

  it('keeps what the export writes itself: formulas, coloured code, task boxes', async () => {
    const html = await body('- [x] done\n- [ ] open\n\n$a^2$\n\n```js\nlet a = 1;\n```\n');
    expect(html).toContain('<input type="checkbox" checked disabled>');
    expect(html).toContain('<input type="checkbox" disabled>');
    expect(html).toContain('class="katex"');
    expect(html).toContain('<annotation encoding="application/x-tex">a^2</annotation>');
    expect(html).toContain('<pre class="shiki github-light" style="background-color:#fff;color:#24292e"');
    expect(html).toMatch(/<span style="color:#[0-9A-F]{6}">let<\/span>/);
  }, HEAVY_TEST_BUDGET_MS);

  it('embeds sized images from the resolver after cleaning', async () => {
    const html = await body('<img src="a.png" width="30" onload="x()"> ![b](b.png)', {
      resolveImage: async (s) => (s === 'a.png' || s === 'b.png' ? 'data:image/png;base64,QUJD' : null),
    });
    expect(html.match(/src="data:image\/png;base64,QUJD"/g)).toHaveLength(2);
    expect(html).toContain('width="30"');
    expect(html).not.toContain('onload');
  }, HEAVY_TEST_BUDGET_MS);

  it('writes a document without HTML as before', async () => {
    const html = await body('# T\n\nplain *text* with [a](https://e.org "t")\n');
    expect(html).toBe('\n<h1>T</h1>\n<p>plain <em>text</em> with <a href="https://e.org" title="t">a</a></p>\n');
  }, HEAVY_TEST_BUDGET_MS);
});
