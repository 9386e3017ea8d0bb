// @vitest-environment jsdom
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { renderHtmlDocument } from '../export/render';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';
import {
  checkDocxBudget,
  cleanImportedHtml,
  DIAGRAM_PLACEHOLDER,
  DOCX_TOO_LARGE,
  docxToMarkdown,
  htmlToMarkdown,
  importedTitle,
  isWordFile,
} from './convert';

describe('cleanImportedHtml', () => {
  it.each([
    ['<p>a</p><script>alert(1)</script><style>p{}</style>', '<p>a</p>'],
    ['<p>x<svg><circle/></svg><iframe src="https://e.org"></iframe><noscript>n</noscript></p>', '<p>x</p>'],
    [
      '<p><span class="katex"><span class="katex-mathml"><math><semantics><mi>x</mi><annotation encoding="application/x-tex"> x^2 </annotation></semantics></math></span><span class="katex-html">x2</span></span></p>',
      '<p>$x^2$</p>',
    ],
    [
      '<p><span class="katex-display"><span class="katex"><annotation>\\int f</annotation></span></span></p>',
      '<p><span class="katex-display">$$\\int f$$</span></p>',
    ],
    ['<p>a<span class="katex"><span>no tex</span></span>b</p>', '<p>ab</p>'],
    [`<div class="mermaid-diagram"><svg></svg></div>`, DIAGRAM_PLACEHOLDER],
    ['<a href="javascript:alert(1)">x</a><a href=" JAVASCRIPT:x">y</a>', '<a>x</a><a>y</a>'],
    ['<a href="data:text/html,x">d</a><img src="data:image/png;base64,AA==">', '<a>d</a><img src="data:image/png;base64,AA==">'],
    ['<img src="x.png" onerror="alert(1)">', '<img src="x.png" onerror="alert(1)">'],
  ])('%s', (input, want) => {
    expect(cleanImportedHtml(input)).toBe(want);
  });

  it('parses inert: nothing of the imported page runs or loads', () => {
    const w = window as unknown as { __ran?: boolean };
    cleanImportedHtml('<img src="x" onerror="window.__ran = true"><script>window.__ran = true</script>');
    expect(w.__ran).toBeUndefined();
  });

  it.each([
    ['<ol start="3"><li>c</li><li>d<ul><li>e</li></ul></li></ol>', '3. c\n4. d\n   - e'],
    ['<table><tr><td><p>a</p><p>b</p></td><td>c</td></tr><tr><td>1</td><td>2</td></tr></table>', '| a<br>b | c |\n| --- | --- |\n| 1 | 2 |'],
    ['<p>x <span class="katex"><annotation>a_1 * b_2</annotation></span></p>', 'x $a_1 * b_2$'],
  ])('writes %s as Markdown', async (html, md) => {
    expect(await htmlToMarkdown(html)).toBe(md);
  });

  it('never writes script addresses as Markdown links', async () => {
    const md = await htmlToMarkdown('<p><a href="javascript:alert(1)">x</a> <a href="https://ok.org">ok</a></p>');
    expect(md).toBe('x [ok](https://ok.org)');
  });
});

describe('import names', () => {
  it.each([
    ['notes.html', 'notes', false],
    ['Notes.HTM', 'Notes', false],
    ['Report.DOCX', 'Report', true],
    ['a.docx.html', 'a.docx', false],
    ['.html', '导入文档', false],
    ['', '导入文档', false],
  ])('%s', (name, title, word) => {
    expect(importedTitle(name)).toBe(title);
    expect(isWordFile(name)).toBe(word);
  });
});

describe('export then import', () => {
  it('keeps the text and the formulas of a document', async () => {
    const md = [
      '# Title',
      '',
      '## Part two',
      '',
      'Inline $a_1^2 + b_{*}$ here.',
      '',
      '$$',
      '\\sum_{i=1}^n i',
      '$$',
      '',
      '| h1 | h2 |',
      '| --- | --- |',
      '| c1 | c2 |',
      '',
      '- [x] done item',
      '- [ ] open item',
      '',
      '```python',
      'print("hi")',
      '```',
      '',
      '```mermaid',
      'graph TD; A-->B',
      '```',
    ].join('\n');
    const page = await renderHtmlDocument(md, { title: 't', themeId: 'default', imageMode: 'relative' });
    // the diagram as the page writes it when drawn
    const drawn = page.replace(/<pre><code class="language-mermaid">[\s\S]*?<\/code><\/pre>/, '<div class="mermaid-diagram"><svg></svg></div>');
    const back = await htmlToMarkdown(drawn);
    for (const part of ['# Title', '## Part two', '$a_1^2 + b_{*}$', '$$\\sum_{i=1}^n i$$', 'print("hi")', DIAGRAM_PLACEHOLDER]) {
      expect(back).toContain(part);
    }
    expect(back).toMatch(/\| h1 \| h2 \|\n\| --- \| --- \|\n\| c1 \| c2 \|/);
    expect(back).toMatch(/^-\s+\[x\]\s+done item$/m);
    expect(back).toMatch(/^-\s+\[ \]\s+open item$/m);
  }, HEAVY_TEST_BUDGET_MS);
});

describe('tables and task lists on import', () => {
  it.each([
    ['a "|" in a cell', '<table><tr><th>a</th><th>b</th></tr><tr><td>x | y</td><td>z</td></tr></table>', '| a | b |\n| --- | --- |\n| x \\| y | z |'],
    ['a "|" in code in a cell', '<table><tr><th>op</th></tr><tr><td><code>a||b</code></td></tr></table>', '| op |\n| --- |\n| `a\\|\\|b` |'],
    ['a "|" in a header cell', '<table><tr><th>a|b</th></tr><tr><td>c</td></tr></table>', '| a\\|b |\n| --- |\n| c |'],
    ['a "|" outside tables', '<p>a | b</p>', 'a | b'],
    ['task boxes', '<ul><li><input type="checkbox" checked disabled> done</li><li><input type="checkbox" disabled> open</li></ul>', '- [x] done\n- [ ] open'],
    ['task boxes of a loose list', '<ul><li><p><input type="checkbox" checked> done</p></li><li><p><input type="checkbox"> open</p></li></ul>', '- [x] done\n- [ ] open'],
    ['numbered and nested task boxes', '<ol><li><input type="checkbox"> a<ul><li><input type="checkbox" checked> b</li></ul></li></ol>', '1. [ ] a\n   - [x] b'],
  ])('%s', async (_name, html, want) => {
    expect(await htmlToMarkdown(html)).toBe(want);
  });

  it("gives back the app's own export of tables with pipes and of task lists", async () => {
    const md = ['| op | meaning |', '| --- | --- |', '| `a \\|\\| b` | x \\| y |', '', '- [x] done', '- [ ] open', '', '1. [ ] first', '', '   more', ''].join('\n');
    const cellsOf = (page: string) => [...page.matchAll(/<td>([\s\S]*?)<\/td>/g)].map((m) => m[1]);
    const boxesOf = (page: string) => [...page.matchAll(/<input type="checkbox"( checked)? disabled>/g)].map((m) => !!m[1]);
    const opts = { title: 't', themeId: 'default', imageMode: 'relative' as const };
    const page = await renderHtmlDocument(md, opts);
    const again = await renderHtmlDocument(await htmlToMarkdown(page), opts);
    expect(cellsOf(page)).toEqual(['<code>a || b</code>', 'x | y']);
    expect(cellsOf(again)).toEqual(cellsOf(page));
    expect(boxesOf(page)).toEqual([true, false, false]);
    expect(boxesOf(again)).toEqual(boxesOf(page));
  }, HEAVY_TEST_BUDGET_MS);
});

const DOCX_SCRIPT = `
import sys, docx
d = docx.Document()
d.add_heading('Quarterly Plan', level=1)
d.add_paragraph('First goal', style='List Bullet')
d.add_paragraph('Second goal', style='List Bullet')
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = 'Name'
t.cell(0, 1).text = 'Owner'
t.cell(1, 0).text = 'Launch'
t.cell(1, 1).text = 'Li'
d.save(sys.argv[1])
`;

describe('Word import', () => {
  it('turns a heading, a list and a table into Markdown', async () => {
    const file = join(mkdtempSync(join(tmpdir(), 'docx-')), 'plan.docx');
    // Debian's interpreter, which has the Word library of the system packages.
    execFileSync('/usr/bin/python3', ['-c', DOCX_SCRIPT, file]);
    const bytes = readFileSync(file);
    const md = await docxToMarkdown(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    expect(md).toBe(
      ['# Quarterly Plan', '', '- First goal', '- Second goal', '', '| Name | Owner |', '| --- | --- |', '| Launch | Li |'].join('\n'),
    );
  }, HEAVY_TEST_BUDGET_MS);

  it('refuses a file whose parts would inflate beyond the budget, before inflating', () => {
    // A zip of one stored entry that claims 300 MiB: local header, central
    // directory and end record written by hand.
    const name = new TextEncoder().encode('word/document.xml');
    const central = new Uint8Array(46 + name.length);
    const cv = new DataView(central.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint32(20, 10, true);
    cv.setUint32(24, 300 * 1024 * 1024, true);
    cv.setUint16(28, name.length, true);
    central.set(name, 46);
    const end = new Uint8Array(22);
    const ev = new DataView(end.buffer);
    ev.setUint32(0, 0x06054b50, true);
    ev.setUint16(8, 1, true);
    ev.setUint16(10, 1, true);
    ev.setUint32(12, central.length, true);
    ev.setUint32(16, 0, true);
    const zip = new Uint8Array(central.length + end.length);
    zip.set(central);
    zip.set(end, central.length);
    expect(() => checkDocxBudget(zip.buffer)).toThrow(DOCX_TOO_LARGE);
    expect(() => checkDocxBudget(new TextEncoder().encode('not a zip at all').buffer)).toThrow(/不是有效/);
  });
});
