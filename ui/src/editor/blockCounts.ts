// Word, character and line counts of a document kept per block, where the
// blocks are the pieces of the Markdown text between blank-line separators
// ("\n\n"). All three counts add up over such pieces: no word runs across a
// line break, and the separators add two characters and two line breaks each.
// The images still to upload are kept the same way (an image never spans a
// blank line), as how many blocks name each source. A new text recounts only
// the blocks that differ from the previous text's blocks at the same place
// counted from either end.
import { pendingImageSources } from '../imageRules/pendingCount';
import { countChars, countWords } from './tabs';

export interface TextCounts {
  words: number;
  chars: number;
  lines: number;
}

export const NO_COUNTS: TextCounts = { words: 0, chars: 0, lines: 0 };

/**
 * How the counts of a document differ from those of a text: words, characters
 * and line breaks, and per image source still to upload how many more (or
 * fewer) blank-line pieces name it.
 */
export interface CountsDelta {
  words: number;
  chars: number;
  lines: number;
  images: Record<string, number>;
}

export const emptyDelta = (): CountsDelta => ({ words: 0, chars: 0, lines: 0, images: {} });

const SEPARATOR = '\n\n';
/** Blocks put in place by one `splice` at most. */
const SPLICE_MAX = 1024;
/** Characters counted between two pauses of `countInSlices`. */
const SLICE_CHARS = 256 * 1024;

interface Block {
  text: string;
  words: number;
  chars: number;
  breaks: number;
  /** Distinct sources of images in the block still to upload. */
  images: string[];
}

function countBreaks(text: string): number {
  let n = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

function countBlock(text: string): Block {
  return {
    text,
    words: countWords(text),
    chars: countChars(text),
    breaks: countBreaks(text),
    images: pendingImageSources(text),
  };
}

/**
 * Adds `sign` times the counts of `text` to `delta`: a block of a document
 * together with the blank line that joins it to the block before.
 */
export function addBlockDelta(delta: CountsDelta, text: string, sign: 1 | -1): void {
  if (!text) return;
  delta.words += sign * countWords(text);
  delta.chars += sign * (countChars(text) + SEPARATOR.length);
  delta.lines += sign * (countBreaks(text) + SEPARATOR.length);
  for (const piece of text.split(SEPARATOR)) {
    for (const src of pendingImageSources(piece)) delta.images[src] = (delta.images[src] ?? 0) + sign;
  }
}

/** Length of the longest common prefix, compared in growing native slices. */
export function commonPrefixLength(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  let lo = 0;
  let step = 256;
  while (lo < n) {
    const len = Math.min(step, n - lo);
    if (a.slice(lo, lo + len) === b.slice(lo, lo + len)) {
      lo += len;
      step *= 2;
      continue;
    }
    // a[0, lo) is shared and a[lo, hi) holds a difference
    let hi = lo + len;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (a.slice(lo, mid) === b.slice(lo, mid)) lo = mid;
      else hi = mid;
    }
    return lo;
  }
  return lo;
}

/** Length of the longest common suffix of at most `max` characters. */
export function commonSuffixLength(a: string, b: string, max: number): number {
  const n = Math.min(a.length, b.length, max);
  let lo = 0;
  let step = 256;
  const tail = (s: string, from: number, to: number) => s.slice(s.length - to, s.length - from);
  while (lo < n) {
    const len = Math.min(step, n - lo);
    if (tail(a, lo, lo + len) === tail(b, lo, lo + len)) {
      lo += len;
      step *= 2;
      continue;
    }
    let hi = lo + len;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (tail(a, lo, mid) === tail(b, lo, mid)) lo = mid;
      else hi = mid;
    }
    return lo;
  }
  return lo;
}

export class BlockCounts {
  private blocks: Block[] = [];
  private text: string | null = null;
  private words = 0;
  private chars = 0;
  private breaks = 0;
  // How many blocks name each image source still to upload.
  private pending = new Map<string, number>();
  /** Blocks counted by the last update (for tests and measurements). */
  recounted = 0;
  /** Characters split into blocks by the last update (for tests and measurements). */
  splitLength = 0;

  /**
   * The counts of `text`. Only the stretch that differs from the previous
   * text (found by comparing the two from either end) is split into blocks
   * again, widened by a block on each side, and only the blocks of it that
   * differ from the old ones are counted.
   */
  update(text: string): TextCounts {
    const old = this.text;
    this.text = text;
    if (old === null || this.blocks.length === 0) {
      this.splitLength = text.length;
      this.replace(0, this.blocks.length, text.split(SEPARATOR));
      return this.counts();
    }
    if (old === text) {
      this.recounted = 0;
      this.splitLength = 0;
      return this.counts();
    }
    const prefix = commonPrefixLength(old, text);
    const suffix = commonSuffixLength(old, text, Math.min(old.length, text.length) - prefix);
    const changeEnd = old.length - suffix;
    // Block offsets in the old text: the window runs from the block before
    // the one holding the first change to the block after the one holding
    // the last.
    const n = this.blocks.length;
    let a = 0;
    let b = n - 1;
    let offset = 0;
    let startA = 0;
    let foundA = false;
    let endB = old.length;
    for (let i = 0; i < n; i++) {
      const start = offset;
      const end = start + this.blocks[i].text.length;
      if (!foundA && end + SEPARATOR.length > prefix) {
        a = Math.max(0, i - 1);
        foundA = true;
      }
      if (end >= changeEnd) {
        b = Math.min(n - 1, i + 1);
        break;
      }
      offset = end + SEPARATOR.length;
    }
    offset = 0;
    for (let i = 0; i <= b; i++) {
      if (i === a) startA = offset;
      offset += this.blocks[i].text.length;
      if (i === b) endB = offset;
      offset += SEPARATOR.length;
    }
    const delta = text.length - old.length;
    // The window starts after a separator and ends before one (or at an end)
    // in both texts, outside the change; a block of a split never ends in a
    // line break, so the separator after the window is split the same way.
    const windowText = text.slice(startA, endB + delta);
    this.splitLength = windowText.length;
    this.replace(a, b + 1, windowText.split(SEPARATOR));
    return this.counts();
  }

  /**
   * Counts `text` from scratch like `update` on a fresh counter, a slice of
   * about `sliceChars` characters at a time, awaiting `pause` between slices
   * so that a large document is counted without holding the page. Resolves
   * to the counts, or to null (the counter unchanged) when `cancelled` turns
   * true between slices.
   */
  async countInSlices(
    text: string,
    pause: () => Promise<void>,
    cancelled: () => boolean,
    sliceChars = SLICE_CHARS,
  ): Promise<TextCounts | null> {
    const blocks: Block[] = [];
    let sliceEnd = sliceChars;
    for (let start = 0; ; ) {
      const sep = text.indexOf(SEPARATOR, start);
      const end = sep < 0 ? text.length : sep;
      blocks.push(countBlock(text.slice(start, end)));
      if (sep < 0) break;
      start = sep + SEPARATOR.length;
      if (start >= sliceEnd) {
        await pause();
        if (cancelled()) return null;
        sliceEnd = start + sliceChars;
      }
    }
    this.blocks = [];
    this.words = this.chars = this.breaks = 0;
    this.pending = new Map();
    for (const b of blocks) this.add(b, 1);
    this.blocks = blocks;
    this.text = text;
    this.recounted = blocks.length;
    this.splitLength = text.length;
    return this.counts();
  }

  /** Whether this counter has counted no text yet. */
  get empty(): boolean {
    return this.text === null;
  }

  /** Distinct image sources of the counted text still to upload. */
  get pendingImages(): number {
    return this.pending.size;
  }

  /** The counts, and the distinct images still to upload, of the counted text changed by `delta`. */
  withDelta(delta: CountsDelta): { counts: TextCounts; pendingImages: number } {
    const c = this.counts();
    let pendingImages = this.pending.size;
    for (const [src, n] of Object.entries(delta.images)) {
      const before = this.pending.get(src) ?? 0;
      if (before > 0 && before + n <= 0) pendingImages--;
      else if (before <= 0 && before + n > 0) pendingImages++;
    }
    return {
      counts: {
        words: Math.max(0, c.words + delta.words),
        chars: Math.max(0, c.chars + delta.chars),
        lines: Math.max(1, c.lines + delta.lines),
      },
      pendingImages,
    };
  }

  counts(): TextCounts {
    const seps = Math.max(0, this.blocks.length - 1) * SEPARATOR.length;
    return { words: this.words, chars: this.chars + seps, lines: this.breaks + seps + 1 };
  }

  // Replaces blocks [from, to) with `parts`, counting only the parts that
  // differ from the old blocks at the same place counted from either end.
  private replace(from: number, to: number, parts: string[]): void {
    const old = this.blocks.slice(from, to);
    let head = 0;
    while (head < parts.length && head < old.length && parts[head] === old[head].text) head++;
    let tail = 0;
    while (
      tail < parts.length - head &&
      tail < old.length - head &&
      parts[parts.length - 1 - tail] === old[old.length - 1 - tail].text
    )
      tail++;
    const removed = old.slice(head, old.length - tail);
    const added = parts.slice(head, parts.length - tail).map(countBlock);
    for (const b of removed) this.add(b, -1);
    for (const b of added) this.add(b, 1);
    // In place for a small change: a copy of the list would cost every block
    // of the document per keystroke (a long list of parts cannot be spread
    // into one call).
    const at = from + head;
    if (added.length <= SPLICE_MAX) this.blocks.splice(at, removed.length, ...added);
    else this.blocks = this.blocks.slice(0, at).concat(added, this.blocks.slice(at + removed.length));
    this.recounted = added.length;
  }

  private add(b: Block, sign: 1 | -1) {
    this.words += sign * b.words;
    this.chars += sign * b.chars;
    this.breaks += sign * b.breaks;
    for (const src of b.images) {
      const n = (this.pending.get(src) ?? 0) + sign;
      if (n > 0) this.pending.set(src, n);
      else this.pending.delete(src);
    }
  }
}
