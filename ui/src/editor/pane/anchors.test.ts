import { describe, expect, it } from 'vitest';
import { anchorFromText, anchorToBlockIndex, anchorToTextOffset } from './anchors';

describe('cursor anchors', () => {
  const text = '# Title\n\nplain line\n- [x] task\n> quoted - item\n12) twelve\n  * deep';
  it.each([
    [2, { blockText: 'Title', offsetInBlock: 0 }],
    [7, { blockText: 'Title', offsetInBlock: 5 }],
    [8, { blockText: '', offsetInBlock: 0 }],
    [14, { blockText: 'plain line', offsetInBlock: 5 }],
    [text.indexOf('task') + 2, { blockText: 'task', offsetInBlock: 2 }],
    [text.indexOf('quoted'), { blockText: 'quoted - item', offsetInBlock: 0 }],
    [text.indexOf('twelve') + 6, { blockText: 'twelve', offsetInBlock: 6 }],
    [text.length, { blockText: 'deep', offsetInBlock: 4 }],
    [-5, { blockText: 'Title', offsetInBlock: 0 }],
    [999, { blockText: 'deep', offsetInBlock: 4 }],
  ])('anchorFromText at %i', (offset, anchor) => {
    expect(anchorFromText(text, offset)).toEqual(anchor);
  });

  it.each([
    ['same line after the marker', { blockText: 'task', offsetInBlock: 2 }, text.indexOf('task') + 2],
    ['offset limited to the line', { blockText: 'twelve', offsetInBlock: 50 }, text.indexOf('twelve') + 6],
    ['inline markup: literal occurrence', { blockText: 'line', offsetInBlock: 1 }, text.indexOf('line') + 1],
    ['not found gives 0', { blockText: 'bold text', offsetInBlock: 3 }, 0],
    ['empty block text gives 0', { blockText: '', offsetInBlock: 3 }, 0],
  ])('anchorToTextOffset: %s', (_n, anchor, offset) => {
    expect(anchorToTextOffset(text, anchor)).toBe(offset);
  });

  it('round trips a source offset through its anchor', () => {
    for (let off = 0; off <= text.length; off++) {
      const a = anchorFromText(text, off);
      if (!a.blockText) continue;
      expect(anchorFromText(text, anchorToTextOffset(text, a)).blockText).toBe(a.blockText);
    }
  });

  it.each([
    [['a', 'bold x', 'c'], 'bold x', 1],
    [['', 'x **y** z', 'q'], 'y', 1],
    [['', 'abc'], 'abcdef', 1],
    [['', 'a'], '', -1],
    [['a', 'b'], 'zzz', -1],
  ])('anchorToBlockIndex(%j, %j) = %i', (texts, blockText, idx) => {
    expect(anchorToBlockIndex(texts, { blockText, offsetInBlock: 0 })).toBe(idx);
  });
});
