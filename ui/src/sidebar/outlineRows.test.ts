import { describe, expect, it } from 'vitest';
import { extractOutline, readOutlineInSlices } from './outlineReader';
import { MAX_OUTLINE_BLOCK, keepOutline, outlineBlocks, outlineKeys, type OutlineBlocks } from './outlineRows';
import { ROWS_PER_BLOCK } from './progressive';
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

describe('the outline in blocks', () => {
  const keysOf = (n: number, tag = 'k') => Array.from({ length: n }, (_, i) => `${tag}${i}`);
  const sizes = (b: number[]) => b.slice(1).map((x, i) => x - b[i]);
  const blockOfRows = (keys: string[], b: OutlineBlocks) => keys.map((k) => b.blockOf.get(k));

  it('cuts a first reading into blocks of ROWS_PER_BLOCK rows', () => {
    const table: [number, number[]][] = [
      [0, []],
      [1, [1]],
      [ROWS_PER_BLOCK, [ROWS_PER_BLOCK]],
      [ROWS_PER_BLOCK + 1, [ROWS_PER_BLOCK, 1]],
      [3 * ROWS_PER_BLOCK + 5, [ROWS_PER_BLOCK, ROWS_PER_BLOCK, ROWS_PER_BLOCK, 5]],
    ];
    for (const [n, want] of table) {
      const b = outlineBlocks(keysOf(n), null);
      expect(sizes(b.bounds), `${n} rows`).toEqual(want);
      expect(new Set(b.ids).size).toBe(b.ids.length);
    }
  });

  it('keeps every row in its block, whatever was added, removed or renamed around it', () => {
    const keys = keysOf(10 * ROWS_PER_BLOCK);
    const first = outlineBlocks(keys, null);
    // Rows added in the second block, the fourth block's first row removed,
    // a run of new rows in the eighth (longer than a block may be), the sixth
    // block's first row renamed, the whole last block removed.
    const next = keys.slice(0, 9 * ROWS_PER_BLOCK);
    next.splice(7 * ROWS_PER_BLOCK + 3, 0, ...keysOf(2 * MAX_OUTLINE_BLOCK + 1, 'new'));
    next[next.indexOf(keys[5 * ROWS_PER_BLOCK])] = 'renamed';
    next.splice(3 * ROWS_PER_BLOCK, 1);
    next.splice(ROWS_PER_BLOCK + 10, 0, 'x', 'y');
    const b = outlineBlocks(next, first);
    // Every row kept is in the block it was in, except the rows after the
    // long run of new rows (that block had to be cut).
    const cut = new Set(keys.slice(7 * ROWS_PER_BLOCK + 3, 8 * ROWS_PER_BLOCK));
    const kept = next.filter((k) => first.blockOf.has(k) && !cut.has(k));
    expect(blockOfRows(kept, b)).toEqual(blockOfRows(kept, first));
    // A new row is in the block of the row before it, unless that block was full.
    expect(b.blockOf.get('x')).toBe(first.blockOf.get(keys[ROWS_PER_BLOCK + 9]));
    // Blocks are never empty nor larger than MAX_OUTLINE_BLOCK, cover every row in order, and have distinct keys.
    expect(b.bounds[0]).toBe(0);
    expect(b.bounds[b.bounds.length - 1]).toBe(next.length);
    for (const s of sizes(b.bounds)) expect(s > 0 && s <= MAX_OUTLINE_BLOCK, `a block of ${s}`).toBe(true);
    expect(new Set(b.ids).size).toBe(b.ids.length);
    expect(b.ids.length).toBe(b.bounds.length - 1);
    // The run of new rows was cut into full blocks.
    expect(sizes(b.bounds).filter((s) => s === MAX_OUTLINE_BLOCK).length).toBeGreaterThanOrEqual(2);
    // A third reading keeps the second's blocks.
    const again = outlineBlocks(next, b);
    expect(again.bounds).toEqual(b.bounds);
    expect(again.ids).toEqual(b.ids);
  });
});
