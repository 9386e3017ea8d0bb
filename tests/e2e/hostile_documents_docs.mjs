// Documents that are costly to parse (deep brackets, one long line, many
// links, a wide table, deep quotes, a paragraph of many parts, a chunked
// document with a costly table) and one ordinary large document: the
// hostile-documents end-to-end test and its benchmark open the same ones.
const upTo = (size, unit) => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
// One link per line, eight lines to a paragraph.
const links = (size) => {
  let s = '';
  for (let i = 0; s.length < size; i++) s += `[link ${i}](http://example.com/p/${i} "t")${i % 8 === 7 ? '\n\n' : '\n'}`;
  return s;
};
const table = (size) => {
  let s = '| name | value | note |\n|:-----|------:|:----:|\n';
  for (let i = 0; s.length < size; i++) s += `| row ${i} | ${i * 7} | *n* \`${i}\` |\n`;
  return s;
};
const sections = (n) => Array.from({ length: n }, (_, i) => `## Section ${i}\n\n${upTo(3000, 'Plain words and a [link](http://x.org). ')}\n`).join('\n');

export const DOCUMENTS = [
  { file: 'brackets.md', text: '['.repeat(100_000) + ']'.repeat(100_000) },
  { file: 'one-line.md', text: upTo(2_000_000, 'word *em* [x] `c` ') },
  { file: 'links.md', text: links(1_200_000) },
  { file: 'table.md', text: table(800_000) },
  { file: 'quotes.md', text: '>'.repeat(50_000) },
  // small, quick to parse, but one paragraph of 20,000 parts
  { file: 'emphasis.md', text: '*a* '.repeat(10_000) },
  // a large document that loads in chunks, one of them a costly table
  { file: 'chunked.md', text: `# Chunked\n\n${sections(30)}\n${table(300_000)}\n${sections(30)}` },
  // an ordinary large document loads in chunks, into the editor
  { file: 'ordinary.md', text: `# Ordinary\n\n${sections(60)}`, editor: true },
];

// A page expression: how the tab of `file` opened once it is done ('editor' or
// 'plain'), null while it is still opening.
export const openedAs = (file) =>
  `(() => {
  const pane = document.querySelector('.tab-pane.active');
  if (!pane || document.querySelector('.tab.active .tab-title')?.textContent !== ${JSON.stringify(file)}) return null;
  const plain = pane.querySelector('.plain-text-view');
  if (plain) return plain.dataset.complete === 'true' ? 'plain' : null;
  if (pane.querySelector('.ProseMirror') && !pane.querySelector('.pane-loading, .pane-loading-badge')) return 'editor';
  return null;
})()`;
