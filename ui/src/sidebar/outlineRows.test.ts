import { describe, expect, it } from 'vitest';
import { extractOutline, readOutlineInSlices } from './outlineReader';
import { keepOutline, outlineKeys } from './outlineRows';
import { seededDraws } from '../testing/seededRandom';

const PIECES = ['# A\n', '## B\n', '### A\n', '# A\n', 'text\n', '\n', '```\n', '~~~~\n', '#nospace\n', 'x', '#', ' ', '\n'];

describe('the outline kept between readings', () => {
  it('equals a fresh reading after random edits, and is the shown array when no heading changed', () => {
    const r = seededDraws(12);
    let text = Array.from({ length: 60 }, () => r.pick(PIECES)).join('');
    let shown = keepOutline(null, extractOutline(text));
    let kept = 0;
    let replaced = 0;
    for (let step = 0; step < 3000; step++) {
      const at = r.int(text.length + 1);
      if (r.int(3) === 0 && text.length > 0) text = text.slice(0, at) + text.slice(Math.min(text.length, at + 1 + r.int(6)));
      else text = text.slice(0, at) + r.pick(PIECES) + text.slice(at);
      const fresh = extractOutline(text);
      const next = keepOutline(shown, fresh);
      expect(next, JSON.stringify(text)).toEqual(fresh);
      const same = JSON.stringify(shown) === JSON.stringify(fresh);
      expect(next === shown, JSON.stringify(text)).toBe(same);
      if (same) kept++;
      else replaced++;
      shown = next;
    }
    // Both branches ran many times in this sequence.
    expect(Math.min(kept, replaced)).toBeGreaterThan(100);
  });

  it('keys each heading by level, text and repeat, not by line or position', () => {
    const before = outlineKeys(extractOutline('# A\n## B\n# A\ntext\n## C\n'));
    expect(new Set(before).size).toBe(before.length);
    // New lines above, and a new heading inserted before the others.
    const after = outlineKeys(extractOutline('\n\n## New\n# A\nmore\n\n## B\n# A\ntext\n## C\n'));
    expect(after.filter((k) => !before.includes(k))).toHaveLength(1);
    expect(after.slice(1)).toEqual(before);
    // Same text at another level is another heading.
    expect(new Set(outlineKeys(extractOutline('# A\n## A\n# A\n'))).size).toBe(3);
  });
});

describe('the outline read in slices', () => {
  it('equals the outline read at once, whatever the slice size, and stops when cancelled', async () => {
    const r = seededDraws(5);
    const pieces = [...PIECES, '   ```\n', '\r\n# R\n', '#### D ##\n', '`````\n', '\u2028# S\n'];
    for (let round = 0; round < 60; round++) {
      const text = Array.from({ length: 20 + r.int(200) }, () => r.pick(pieces)).join('');
      const whole = extractOutline(text);
      for (const size of [1, 2 + r.int(30), 64, text.length + 1]) {
        let pauses = 0;
        const sliced = await readOutlineInSlices(text, async () => void pauses++, () => false, size);
        expect(sliced, `${size} ${JSON.stringify(text)}`).toEqual(whole);
        if (size < text.length / 2 && whole.length > 0) expect(pauses).toBeGreaterThan(0);
      }
    }
    const text = '# A\n'.repeat(100);
    let pauses = 0;
    expect(await readOutlineInSlices(text, async () => void pauses++, () => pauses >= 3, 40)).toBeNull();
    expect(pauses).toBe(3);
  });
});
