import { readFileSync } from 'node:fs';
import katexPackage from 'katex/package.json';
import { describe, expect, it } from 'vitest';
import sample from './testdata/sample.md?raw';
import { renderHtmlDocument, type ExportOptions } from './render';
import { EXPORT_THEME_IDS, exportThemeCss, KATEX_CSS_INTEGRITY, KATEX_CSS_URL, KATEX_VERSION } from './themes';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';

const base: ExportOptions = { title: 'a < b & c > d "q"', themeId: 'default', imageMode: 'relative' };

describe('renderHtmlDocument', () => {
  it('writes the page of the default theme as in the golden file', async () => {
    const page = await renderHtmlDocument(sample, base);
    await expect(page).toMatchFileSnapshot('./testdata/sample.default.html');
    expect(page).toContain('<title>a &lt; b &amp; c &gt; d "q"</title>');
  }, HEAVY_TEST_BUDGET_MS);

  it('colours known languages only and leaves other blocks as written', async () => {
    const page = await renderHtmlDocument(sample, base);
    expect(page).toContain('<pre class="shiki github-light"');
    expect(page).toContain('<pre><code class="language-brainfuck">+++.\n</code></pre>');
    expect(page).toContain('<pre><code>plain\n</code></pre>');
  }, HEAVY_TEST_BUDGET_MS);

  it('rewrites local images relative to the exported file, sized HTML images too', async () => {
    const page = await renderHtmlDocument(sample, { ...base, docDir: '/d/notes', exportDir: '/d/notes/out' });
    expect(page).toContain('src="../img/a%20b.png"');
    expect(page).toContain('<img src="../sized.png" alt="s" width="50%">');
  }, HEAVY_TEST_BUDGET_MS);

  it.each([
    ['a subfolder', '/d/notes/out', '../x.assets/a.png'],
    ['a sibling folder', '/d/other', '../notes/x.assets/a.png'],
    ['the same folder', '/d/notes', 'x.assets/a.png'],
  ])('moves sized images with plain ones into %s', async (_name, exportDir, want) => {
    const md = '![p](x.assets/a.png) <img src="x.assets/a.png" alt="s" width="40%">\n\n<p align="center"><img src="x.assets/a.png" width="200"></p>\n';
    const page = await renderHtmlDocument(md, { ...base, docDir: '/d/notes', exportDir });
    expect(page.match(new RegExp(`src="${want.replace(/[.]/g, '\\.')}"`, 'g'))).toHaveLength(3);
    expect(page).not.toContain(want === 'x.assets/a.png' ? 'src="../' : 'src="x.assets/');
  }, HEAVY_TEST_BUDGET_MS);

  it('writes a sized image on another drive and one with a space as a plain one would be', async () => {
    const md = '<img src="x.assets/a%20b.png" width="10"> ![p](x.assets/a%20b.png)';
    const page = await renderHtmlDocument(md, { ...base, docDir: 'C:/d/notes', exportDir: 'D:/out' });
    expect(page.match(/src="file:\/\/\/C%3A\/d\/notes\/x\.assets\/a%20b\.png"/g)).toHaveLength(2);
  }, HEAVY_TEST_BUDGET_MS);

  it('embeds sized images like plain ones', async () => {
    const asked: string[] = [];
    const md = '<img src="x.assets/a.png" alt="s" width="40%"> ![p](x.assets/b.png) <img src="https://e.org/c.png" width="9">';
    const page = await renderHtmlDocument(md, {
      ...base,
      imageMode: 'embed',
      resolveImage: async (s) => {
        asked.push(s);
        return 'data:image/png;base64,QUJD';
      },
    });
    expect(asked.sort()).toEqual(['x.assets/a.png', 'x.assets/b.png']);
    expect(page).toContain('<img src="data:image/png;base64,QUJD" alt="s" width="40%">');
    expect(page).toContain('<img src="https://e.org/c.png" width="9">');
  }, HEAVY_TEST_BUDGET_MS);

  it('asks the resolver for every embeddable image and keeps unresolved ones', async () => {
    const asked: string[] = [];
    const md = '![a](x.png) ![b](y.png) ![c](https://e.org/z.png) ![d](data:image/png;base64,AA==)';
    const page = await renderHtmlDocument(md, {
      ...base,
      imageMode: 'embed',
      resolveImage: async (s) => {
        asked.push(s);
        return s === 'x.png' ? 'data:image/png;base64,QUJD' : null;
      },
    });
    expect(asked.sort()).toEqual(['x.png', 'y.png']);
    expect(page).toContain('src="data:image/png;base64,QUJD"');
    expect(page).toContain('src="y.png"');
    expect(page).toContain('src="https://e.org/z.png"');
  }, HEAVY_TEST_BUDGET_MS);

  it('keeps only the MathML of formulas for the clipboard', async () => {
    const page = await renderHtmlDocument('inline $a^2$ and\n\n$$b_1$$\n', { ...base, forClipboard: true, mermaidPng: true });
    expect(page).toContain('<annotation encoding="application/x-tex">a^2</annotation>');
    expect(page).toContain('<annotation encoding="application/x-tex">b_1</annotation>');
    expect(page).not.toContain('katex-html');
    expect(page).not.toContain('katex-mathml');
    const full = await renderHtmlDocument('inline $a^2$', base);
    expect(full).toContain('katex-html');
  }, HEAVY_TEST_BUDGET_MS);

  it('shows invalid TeX as KaTeX error text instead of failing', async () => {
    const page = await renderHtmlDocument('bad $\\frac{1$ end', base);
    expect(page).toContain('katex-error');
    expect(page).toContain('end');
  }, HEAVY_TEST_BUDGET_MS);

  it('never writes script or non-image data addresses as links or images', async () => {
    const md = [
      '[a](javascript:alert(1)) [b](JaVaScRiPt:alert(1)) [c](vbscript:x) [d](data:text/html,<b>x</b>) [e](https://ok.org)',
      '![i](data:text/html;base64,PGI+) ![j](data:image/png;base64,AA==)',
    ].join('\n\n');
    const page = await renderHtmlDocument(md, base);
    expect(page).not.toMatch(/javascript:|vbscript:|data:text/i);
    expect(page).toContain('href="https://ok.org"');
    expect(page).toContain('src="data:image/png;base64,AA=="');
  }, HEAVY_TEST_BUDGET_MS);
});

describe('export themes', () => {
  it.each([
    ['dark-eye', ['--ink:#c9d1c0', 'body{background:#20261f}', 'pre{background:#262d24}']],
    ['focus', ['--hb:transparent', 'main{max-width:720px;line-height:1.95}']],
    ['simple-blue', ['h1,h2{color:#1d4ed8}']],
    ['warm', ['body{background:#fbfbfa}']],
    ['paper', ['body{background:#f7f1e3}']],
    ['crisp', ['--link:#0969da']],
    ['no-such-theme', ['--link:#43536a']],
  ])('%s', (id, parts) => {
    const css = exportThemeCss(id);
    for (const p of parts) expect(css).toContain(p);
    // the theme block comes after the shared rules, so it wins
    expect(css.indexOf('body{margin:0;background:#fff}')).toBeLessThan(css.indexOf(':root{'));
  });

  it('has the seven themes', () => {
    expect(EXPORT_THEME_IDS.sort()).toEqual(['crisp', 'dark-eye', 'default', 'focus', 'paper', 'simple-blue', 'warm']);
  });

  it('pins the formula style sheet of the KaTeX release the interface ships', async () => {
    expect(KATEX_VERSION).toBe(katexPackage.version);
    expect(KATEX_CSS_URL).toContain(`katex@${katexPackage.version}/dist/katex.min.css`);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-384', readFileSync(new URL('../../node_modules/katex/dist/katex.min.css', import.meta.url).pathname)));
    expect(KATEX_CSS_INTEGRITY).toBe('sha384-' + btoa(String.fromCharCode(...digest)));
  });
});
