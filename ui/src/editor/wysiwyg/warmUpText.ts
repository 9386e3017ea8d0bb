// Kept apart from the reader, so that the page can have it without the reader's code.
/**
 * A short writer's page with one of each kind of block and mark the reader
 * knows. Reading it once when the parse worker loads compiles the reader's
 * code paths there, so the first document's first piece is not read by code
 * that runs for the first time (that first read took about three times as
 * long as the same read warm); the page builds an editor of it once for the
 * same reason (pane/warmEditor.ts).
 */
export const WARM_UP_TEXT = [
  '# 标题 *强调* **加粗** `code` ~~删除~~',
  '',
  'Setext heading',
  '==============',
  '',
  'A paragraph with a [link](https://example.com "title"), a [reference][ref], <https://auto.link>, ![image](a.png), $x^2$ and a line  ',
  'break, an <span>inline tag</span> and a footnote[^1].',
  '',
  '[ref]: https://example.com',
  '[^1]: The note.',
  '',
  '- item',
  '  - nested item',
  '- [ ] task',
  '- [x] done',
  '',
  '1. first',
  '2. second',
  '',
  '> a quote',
  '> > nested',
  '',
  '```ts',
  'const x = 1;',
  '```',
  '',
  '    indented code',
  '',
  '| a | b |',
  '|:--|--:|',
  '| 1 | 2 |',
  '',
  '$$',
  'E = mc^2',
  '$$',
  '',
  '<div>html block</div>',
  '',
  '---',
  '',
].join('\n');
