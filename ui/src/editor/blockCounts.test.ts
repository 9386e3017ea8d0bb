import { describe, expect, it } from 'vitest';
import { pendingImageSources } from '../imageRules/pendingCount';
import { BlockCounts } from './blockCounts';
import { countChars, countLines, countWords } from './tabs';
import { seededDraws, type SeededDraws } from '../testing/seededRandom';

// Pieces chosen for the places where counts could go wrong at block edges:
// line breaks in runs, CJK, characters outside the BMP, apostrophes, digits.
const PIECES = ['\n', '\n\n', '\n\n\n', ' ', 'word', "don't", '2024', '中文', '𝄞', '😀x', '# ', '- [ ] ', '```\n', "'", 'a/b/c.png', '\r\n'];

function text(r: SeededDraws, n: number): string {
  let s = '';
  for (let i = 0; i < n; i++) s += r.pick(PIECES);
  return s;
}

const whole = (t: string) => ({ words: countWords(t), chars: countChars(t), lines: countLines(t) });

describe('counts kept per block', () => {
  it('equal the whole-text counts after random edits', () => {
    const r = seededDraws(20261213);
    for (let doc = 0; doc < 40; doc++) {
      let t = text(r, r.int(60));
      const counts = new BlockCounts();
      expect(counts.update(t)).toEqual(whole(t));
      for (let edit = 0; edit < 60; edit++) {
        const at = r.int(t.length + 1);
        const cut = r.int(Math.min(8, t.length - at) + 1);
        t = t.slice(0, at) + (r.int(3) === 0 ? '' : text(r, 1 + r.int(3))) + t.slice(at + cut);
        expect(counts.update(t), JSON.stringify(t)).toEqual(whole(t));
      }
    }
  });

  it.each([
    ['the empty text', '', { words: 0, chars: 0, lines: 1 }],
    ['only separators', '\n\n\n\n', { words: 0, chars: 4, lines: 5 }],
    ['words on both sides of a separator', "don\n\n't", { words: 2, chars: 7, lines: 3 }],
    ['a character outside the BMP', 'a😀', { words: 1, chars: 2, lines: 1 }],
  ])('%s', (_what, t, expected) => {
    expect(new BlockCounts().update(t)).toEqual(expected);
    expect(whole(t)).toEqual(expected);
  });

  it('an edit in one block of a long document recounts that block only', () => {
    const blocks = Array.from({ length: 500 }, (_, i) => `## 第 ${i} 节\n\n段落 ${i} with some words.`);
    const counts = new BlockCounts();
    counts.update(blocks.join('\n\n'));
    expect(counts.recounted).toBe(1000);
    blocks[250] = '## 第 250 节 (edited)\n\n段落 250';
    const t = blocks.join('\n\n');
    expect(counts.update(t)).toEqual(whole(t));
    expect(counts.recounted).toBe(2);
    // Splitting a block in two, and joining them again.
    const split = t.replace('段落 250', '段落\n\n250');
    expect(counts.update(split)).toEqual(whole(split));
    expect(counts.recounted).toBe(2);
    expect(counts.update(t)).toEqual(whole(t));
    expect(counts.recounted).toBe(1);
  });

  it('equal the whole-text counts after random edits of long texts, splitting only around the edit', () => {
    const r = seededDraws(4242);
    for (let doc = 0; doc < 10; doc++) {
      let t = text(r, 400 + r.int(400));
      const counts = new BlockCounts();
      counts.update(t);
      for (let edit = 0; edit < 200; edit++) {
        const at = r.int(t.length + 1);
        const cut = r.int(Math.min(8, t.length - at) + 1);
        const put = r.int(3) === 0 ? '' : text(r, 1 + r.int(3));
        const before = t;
        t = t.slice(0, at) + put + t.slice(at + cut);
        expect(counts.update(t), JSON.stringify({ before, at, cut, put })).toEqual(whole(t));
      }
    }
    // one changed block of 500 sections: the split covers a few blocks, not the text
    const blocks = Array.from({ length: 500 }, (_, i) => `## 第 ${i} 节\n\n段落 ${i} with some words.`);
    const counts = new BlockCounts();
    const t = blocks.join('\n\n');
    counts.update(t);
    const edited = t.replace('段落 250 ', '段落 250 more ');
    expect(counts.update(edited)).toEqual(whole(edited));
    expect(counts.splitLength).toBeLessThan(200);
    expect(counts.update(edited)).toEqual(whole(edited));
    expect(counts.splitLength).toBe(0);
  });

  it('counted in slices, a text gives the same counts and then updates as usual', async () => {
    const r = seededDraws(7);
    for (let doc = 0; doc < 20; doc++) {
      const t = text(r, 40 + r.int(200));
      const counts = new BlockCounts();
      let pauses = 0;
      const got = await counts.countInSlices(t, async () => void pauses++, () => false, 16);
      expect(got, JSON.stringify(t)).toEqual(whole(t));
      if (t.length > 64 && t.split('\n\n').length > 8) expect(pauses).toBeGreaterThan(0);
      const edited = t.slice(0, t.length >> 1) + ' more words\n\n' + t.slice(t.length >> 1);
      expect(counts.update(edited)).toEqual(whole(edited));
    }
  });

  it('a count in slices that is cancelled leaves the counter as it was', async () => {
    const counts = new BlockCounts();
    const t = Array.from({ length: 50 }, (_, i) => `block ${i}`).join('\n\n');
    expect(await counts.countInSlices(t, async () => {}, () => true, 8)).toBeNull();
    expect(counts.empty).toBe(true);
    expect(counts.update(t)).toEqual(whole(t));
  });

  it('keep the images still to upload through random edits, each source once', async () => {
    // Images local, remote and inline, the same source in several blocks, and
    // sized image tags; edits cut them, join them and split their blocks.
    const IMAGES = ['![a](a.png)', '![b](b.png "t")', '![r](https://x.org/r.png)', '<img src="c.png" width="3">', '![d](data:image/png;base64,AA)', '![a2](a.png)'];
    const pieces = [...PIECES, ...IMAGES, ...IMAGES];
    const r = seededDraws(1213);
    const piecesText = (n: number) => Array.from({ length: n }, () => r.pick(pieces)).join('');
    // Images never span a blank line: the whole text's sources are those of its blocks.
    const expected = (t: string) => new Set(t.split('\n\n').flatMap(pendingImageSources)).size;
    for (let doc = 0; doc < 20; doc++) {
      let t = piecesText(20 + r.int(80));
      const counts = new BlockCounts();
      if (doc % 2) await counts.countInSlices(t, async () => {}, () => false, 16);
      else counts.update(t);
      expect(counts.pendingImages, JSON.stringify(t)).toBe(expected(t));
      for (let edit = 0; edit < 80; edit++) {
        const at = r.int(t.length + 1);
        const cut = r.int(Math.min(12, t.length - at) + 1);
        const before = t;
        t = t.slice(0, at) + (r.int(3) === 0 ? '' : piecesText(1 + r.int(2))) + t.slice(at + cut);
        counts.update(t);
        expect(counts.pendingImages, JSON.stringify({ before, t })).toBe(expected(t));
      }
    }
  });

  it('an edit of a long document looks at the images of the changed blocks only', () => {
    const blocks = Array.from({ length: 400 }, (_, i) => (i % 50 === 0 ? `![p${i}](p${i}.png)` : `段落 ${i}`));
    const counts = new BlockCounts();
    counts.update(blocks.join('\n\n'));
    expect(counts.pendingImages).toBe(8);
    blocks[100] = '段落 100';
    blocks[101] = '![p0](p0.png) and ![new](new.png)';
    counts.update(blocks.join('\n\n'));
    expect(counts.pendingImages).toBe(8);
    expect(counts.recounted).toBe(2);
  });
});

describe('a counter of a long text', () => {
  it('takes a first text of 200,000 blocks, then counts one edited block', () => {
    const parts = Array.from({ length: 200_000 }, (_, i) => `word${i} more`);
    const counter = new BlockCounts();
    const text = parts.join('\n\n');
    expect(counter.update(text).words).toBe(400_000);
    const edited = text.replace('word150000 more', 'word150000 more and more');
    expect(counter.update(edited)).toEqual({ words: 400_002, chars: edited.length, lines: 2 * 199_999 + 1 });
    expect(counter.recounted).toBe(1);
  });
});
