// Generated documents of one block shape each, `n` blocks (or items, rows,
// levels) long: what writers really produce, at sizes that stress the editor.
// Shared by the large-shapes end-to-end suite and its bench; and a page check
// of the read-only plain text view.

export const SHAPES = {
  /** One list of n items (one top-level block with n children). */
  list: (n) => Array.from({ length: n }, (_, i) => `- item ${i} of the list\n`).join(''),
  /** One table of n rows, its columns padded as the editor writes them. */
  table: (n) => {
    const rows = [['name', 'value'], ...Array.from({ length: n }, (_, i) => [`row ${i}`, `${i * 7}`])];
    const widths = [0, 1].map((c) => Math.max(3, ...rows.map((r) => r[c].length)));
    const line = (cells) => `| ${cells.map((x, c) => x.padEnd(widths[c])).join(' | ')} |\n`;
    return line(rows[0]) + line(widths.map((w) => '-'.repeat(w))) + rows.slice(1).map(line).join('');
  },
  /** n short paragraphs. */
  paragraphs: (n) => Array.from({ length: n }, (_, i) => `Paragraph ${i} here.\n`).join('\n'),
  /** n quoted paragraphs, one quote. */
  quotes: (n) => Array.from({ length: n }, (_, i) => `> quoted line ${i} of the quote\n>\n`).join(''),
  /** n fenced code blocks of five lines. */
  code: (n) =>
    Array.from({ length: n }, (_, i) => `\`\`\`js\nfunction f${i}(a, b) {\n  const c = a + b;\n  return c * ${i};\n}\n\`\`\`\n`).join('\n'),
  /** n sections: a heading and a paragraph. */
  sections: (n) => Array.from({ length: n }, (_, i) => `## Section ${i}\n\nSome words of section ${i} and a [link](http://x.org/${i}).\n`).join('\n'),
  /** A list nested n levels deep, two spaces of indentation a level. */
  'nested-list': (n) => Array.from({ length: n }, (_, i) => `${'  '.repeat(i)}- level ${i + 1}\n`).join(''),
};

// Whether every row drawn in the active pane's plain text is the text
// (arguments[0]) at the row's offset; a gap stands for that many blanks.
export const DRAWN_ROWS_ARE_TEXT = `[...document.querySelectorAll('.tab-pane.active .plain-text-row:not(.plain-text-probe)')].every((r) => {
  const from = Number(r.dataset.from);
  const gap = r.querySelector('.plain-text-blanks');
  const blanks = gap ? Number(gap.dataset.chars) : 0;
  return /^[ \\t]*$/.test(arguments[0].substr(from, blanks)) && arguments[0].startsWith(r.textContent, from + blanks);
})`;
