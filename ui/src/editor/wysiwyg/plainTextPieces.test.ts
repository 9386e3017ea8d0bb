import { describe, expect, it } from 'vitest';
import { DRAWN_BLANKS, leadingBlanks, plainTextRows, rowOfOffset, rowWindow, type TextRows } from './plainTextPieces';

const texts = (text: string, rows: TextRows) => Array.from({ length: rows.count }, (_, i) => text.slice(rows.start(i), rows.end(i)));

/** The rows joined back: a row that ends its line is followed by the line break. */
function rejoin(text: string, rows: TextRows): string {
  let out = '';
  for (let i = 0; i < rows.count; i++) {
    out += text.slice(rows.start(i), rows.end(i));
    if (i + 1 < rows.count && rows.end(i) !== rows.start(i + 1)) out += '\n';
  }
  return out;
}

describe('plainTextRows', () => {
  it('makes a row of each line, cutting only lines longer than a row', () => {
    const cases: { name: string; text: string; size: number; rows: string[] }[] = [
      { name: 'empty', text: '', size: 8, rows: [''] },
      { name: 'short', text: 'abc\ndef', size: 8, rows: ['abc', 'def'] },
      { name: 'a line break at the end', text: 'abc\n', size: 8, rows: ['abc', ''] },
      { name: 'empty lines', text: '\n\n', size: 8, rows: ['', '', ''] },
      { name: 'CRLF keeps its carriage return', text: 'a\r\nb', size: 8, rows: ['a\r', 'b'] },
      { name: 'exactly one row', text: 'abcdefgh', size: 8, rows: ['abcdefgh'] },
      { name: 'one long line', text: 'z'.repeat(20), size: 8, rows: ['z'.repeat(8), 'z'.repeat(8), 'zzzz'] },
      { name: 'deep indentation stays whole', text: ' '.repeat(10) + '- x\n- y', size: 8, rows: [' '.repeat(10) + '- x', '- y'] },
      { name: 'indentation, then a long line', text: '\t ' + 'a'.repeat(20), size: 8, rows: ['\t ' + 'a'.repeat(8), 'a'.repeat(8), 'aaaa'] },
      { name: 'a surrogate pair at the cut', text: 'abcdefg😀xyz', size: 8, rows: ['abcdefg', '😀xyz'] },
    ];
    for (const c of cases) {
      const rows = plainTextRows(c.text, c.size);
      expect(texts(c.text, rows), c.name).toEqual(c.rows);
      expect(rejoin(c.text, rows), c.name).toBe(c.text);
    }
  });

  it('keeps every row within its size over a large mixed text, and finds the row of any offset', () => {
    let text = '';
    for (let i = 0; text.length < 300_000; i++) text += i % 7 === 0 ? '中😀'.repeat(i % 5000) + '\n' : `line ${i}\n`;
    const rows = plainTextRows(text, 4096);
    expect(rejoin(text, rows)).toBe(text);
    for (let i = 0; i < rows.count; i++) {
      const row = text.slice(rows.start(i), rows.end(i));
      expect(row.length).toBeLessThanOrEqual(4096);
      expect(/^[\uDC00-\uDFFF]/.test(row)).toBe(false);
      expect(rowOfOffset(rows, rows.start(i))).toBe(i);
      expect(rowOfOffset(rows, rows.end(i))).toBe(i);
    }
  });
});

describe('leadingBlanks', () => {
  it('gives a long run of blanks at a line start as characters and columns, tabs to their stops', () => {
    const many = DRAWN_BLANKS;
    const cases: { name: string; text: string; row: number; want: { chars: number; columns: number } | null }[] = [
      { name: 'few blanks are drawn as text', text: ' '.repeat(many - 1) + '- x', row: 0, want: null },
      { name: 'spaces', text: ' '.repeat(many) + '- x', row: 0, want: { chars: many, columns: many } },
      { name: 'tabs to their stops', text: ' \t'.repeat(many / 2) + 'x', row: 0, want: { chars: many, columns: (many / 2) * 8 } },
      { name: 'a blank line of blanks', text: 'a\n' + ' '.repeat(many + 5), row: 1, want: { chars: many + 5, columns: many + 5 } },
      { name: 'not at a line start (a cut row)', text: 'a'.repeat(20) + ' '.repeat(many + 10), row: 1, want: null },
    ];
    for (const c of cases) expect(leadingBlanks(c.text, plainTextRows(c.text, 16), c.row), c.name).toEqual(c.want);
  });
});

describe('rowWindow', () => {
  it('draws the rows in view and a margin, at their own place', () => {
    // 1,000 rows of 20 px, a viewport of 200 px, 5 rows of margin
    expect(rowWindow(0, 200, 20, 1000, 5)).toEqual({ first: 0, last: 15, top: 0, height: 20_000 });
    expect(rowWindow(1000, 200, 20, 1000, 5)).toEqual({ first: 45, last: 65, top: 900, height: 20_000 });
    expect(rowWindow(19_800, 200, 20, 1000, 5)).toEqual({ first: 985, last: 1000, top: 19_700, height: 20_000 });
    // fewer rows than fill the view
    expect(rowWindow(0, 200, 20, 3, 5)).toEqual({ first: 0, last: 3, top: 0, height: 60 });
  });

  it('maps a scroll area taller than the page can lay out onto the rows, start to end', () => {
    const count = 5_000_000;
    const max = 1_000_000;
    const start = rowWindow(0, 500, 20, count, 0, max);
    expect(start).toMatchObject({ first: 0, top: 0, height: max });
    // at the bottom, the last row ends where the scroll area ends
    const end = rowWindow(max - 500, 500, 20, count, 0, max);
    expect(end.last).toBe(count);
    expect(end.top + (end.last - end.first) * 20).toBeCloseTo(max, 6);
    // halfway down shows the middle of the text
    const mid = rowWindow((max - 500) / 2, 500, 20, count, 0, max);
    expect(Math.abs(mid.first - count / 2)).toBeLessThan(20);
  });
});
