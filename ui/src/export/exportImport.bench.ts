// @vitest-environment jsdom
// Export and import cost in Node with jsdom (the library code the page runs):
// the first export of a 1 MB document (loading the converters and the
// highlighter), a later export, one with HTML of its own, and the import of a 10 MB HTML page. Diagrams
// need a layout engine and are not measured here. Run:
//   cd ui && npx vitest bench --run src/export/exportImport.bench.ts
import { bench, describe } from 'vitest';
import { renderHtmlDocument } from './render';
import { htmlToMarkdown } from '../import/convert';

const section = (i: number) =>
  [
    `## Section ${i}`,
    '',
    `Text with **bold**, \`code\` and a formula $x_${i}^2 + y^2$. `.repeat(8),
    '',
    '| a | b |',
    '|---|---|',
    `| ${i} | ${i * 2} |`,
    '',
    '```python',
    `def f${i}(x):\n    return x * ${i}`,
    '```',
    '',
  ].join('\n');

let doc = '';
for (let i = 0; doc.length < 1_000_000; i++) doc += section(i);
const options = { title: 'bench', themeId: 'default', imageMode: 'relative' as const };

describe('export', () => {
  let first = true;
  bench(
    'first export of 1 MB (library load)',
    async () => {
      const t0 = performance.now();
      await renderHtmlDocument(doc, options);
      if (first) console.log(`first export: ${(performance.now() - t0).toFixed(0)} ms`);
      first = false;
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
  bench('export of 1 MB', async () => void (await renderHtmlDocument(doc, options)), { iterations: 3, time: 0 });
  // The same document with HTML of its own in every section (sized images,
  // keys, line breaks), which the export parses and cleans.
  const withHtml = doc.replace(/^## Section (\d+)$/gm, '## Section $1\n\n<img src="a.assets/$1.png" width="40%"> <kbd>Ctrl</kbd><br>');
  bench('export of 1 MB with HTML', async () => void (await renderHtmlDocument(withHtml, options)), { iterations: 3, time: 0 });
});

describe('import', () => {
  const unit = '<h2>Title</h2><p>Some <b>bold</b> text and <a href="https://e.org">a link</a>.</p><ul><li>one</li><li>two</li></ul>';
  const html = `<html><body>${unit.repeat(Math.ceil(10_000_000 / unit.length))}</body></html>`;
  bench('import of a 10 MB HTML page', async () => void (await htmlToMarkdown(html)), { iterations: 1, time: 0 });
});
