import { describe, expect, it } from 'vitest';
import { plainTextPieces } from './plainTextPieces';

describe('plainTextPieces', () => {
  it('cuts a text into pieces that join to it, at line ends where it can', () => {
    const line = (n: number) => 'x'.repeat(n - 1) + '\n';
    const cases: { name: string; text: string; size: number; pieces: string[] }[] = [
      { name: 'empty', text: '', size: 8, pieces: [''] },
      { name: 'short', text: 'abc\ndef', size: 8, pieces: ['abc\ndef'] },
      { name: 'exactly one piece', text: 'abcdefgh', size: 8, pieces: ['abcdefgh'] },
      { name: 'line end in the last quarter', text: line(7) + 'yyyy', size: 8, pieces: [line(7), 'yyyy'] },
      { name: 'line end too early: hard cut', text: line(3) + 'y'.repeat(10), size: 8, pieces: [line(3) + 'yyyyy', 'yyyyy'] },
      { name: 'one long line', text: 'z'.repeat(20), size: 8, pieces: ['z'.repeat(8), 'z'.repeat(8), 'zzzz'] },
      { name: 'a surrogate pair at the cut', text: 'abcdefg😀xyz', size: 8, pieces: ['abcdefg', '😀xyz'] },
    ];
    for (const c of cases) {
      const pieces = plainTextPieces(c.text, c.size);
      expect(pieces, c.name).toEqual(c.pieces);
      expect(pieces.join(''), c.name).toBe(c.text);
    }
  });

  it('keeps every piece within its size over a large mixed text', () => {
    let text = '';
    for (let i = 0; text.length < 300_000; i++) text += i % 7 === 0 ? '中😀'.repeat(i % 5000) + '\n' : `line ${i}\n`;
    const pieces = plainTextPieces(text, 4096);
    expect(pieces.join('')).toBe(text);
    for (const p of pieces) {
      expect(p.length).toBeLessThanOrEqual(4096);
      expect(p.length).toBeGreaterThan(0);
      expect(/^[\uDC00-\uDFFF]/.test(p)).toBe(false);
    }
  });
});
