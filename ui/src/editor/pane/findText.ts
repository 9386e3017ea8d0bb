// The two matching engines of find and replace: over the visible text of the
// rich editor (flattened, with each unit's document position) and over plain
// source text. Both follow the same rules and stop at MATCH_CAP matches.
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { FindMatch, FindOptions, FlatDoc } from './findEngine';
import { markSince, timed } from './findTiming';
import { lastAtOrBefore } from '../../common/sortedSearch';

export const MATCH_CAP = 5000;
export const INVALID_PATTERN = '正则表达式无效：';

/**
 * The text of all text nodes in order; "\n" (position -1) between runs that
 * do not touch. An inline formula's source is a run of its own, every unit at
 * the formula's position, with a separator on either side, so a match lies
 * wholly inside a formula or wholly outside.
 *
 * The text is kept per top-level block and made again only for blocks that
 * are new (an edit makes new nodes only for what it changed), and positions
 * are worked out for the matches only: a search over an unchanged document
 * does no work before the match loop, and one after an edit flattens the
 * edited blocks and joins the rest.
 */
export function flattenDocText(doc: PMNode): FlatDoc {
  let flat = flatDocs.get(doc);
  if (!flat) {
    flat = new FlatDocument(doc);
    flatDocs.set(doc, flat);
  }
  return flat;
}

/** One top-level block flattened; separators are the units no run covers. */
interface FlatBlock {
  text: string;
  lower: string | null;
  /** Quadruples: offset in `text`, length, position from the block's start, step (1, or 0 in a formula). */
  runs: number[];
}

const flatBlocks = new WeakMap<PMNode, FlatBlock>();
const flatDocs = new WeakMap<PMNode, FlatDocument>();

function flatBlockOf(block: PMNode): FlatBlock {
  let flat = flatBlocks.get(block);
  if (!flat) {
    flat = flattenBlock(block);
    flatBlocks.set(block, flat);
  }
  return flat;
}

function flattenBlock(block: PMNode): FlatBlock {
  const parts: string[] = [];
  const runs: number[] = [];
  let length = 0;
  let lastEnd = -1;
  let breakNext = false;
  const run = (t: string, pos: number, step: number) => {
    if (length > 0 && (breakNext || pos > lastEnd || step === 0)) {
      parts.push('\n');
      length++;
    }
    runs.push(length, t.length, pos, step);
    parts.push(t);
    length += t.length;
  };
  // Positions inside the block count from the block's own start (its content opens at 1).
  block.descendants((node, rel) => {
    const pos = rel + 1;
    if (node.type.name === INLINE_FORMULA) {
      const value = String(node.attrs.value ?? '');
      if (value) {
        run(value, pos, 0);
        breakNext = true;
      }
      return false;
    }
    if (!node.isText || !node.text) return true;
    // Formulas of math blocks and alt texts are attributes, not text nodes,
    // so they never reach here.
    run(node.text, pos, 1);
    lastEnd = pos + node.text.length;
    breakNext = false;
    return false;
  });
  return { text: parts.length === 1 ? parts[0] : parts.join(''), lower: null, runs };
}

/** The run of `block` holding `offset`, as an index into its quadruples; -1 for a separator. */
function runAt(block: FlatBlock, offset: number): number {
  const { runs } = block;
  let lo = 0;
  let hi = runs.length / 4 - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const at = runs[mid * 4];
    if (offset < at) hi = mid - 1;
    else if (offset >= at + runs[mid * 4 + 1]) lo = mid + 1;
    else return mid * 4;
  }
  return -1;
}

/** The flattened text of one document, from the flattened text of its blocks. */
class FlatDocument implements FlatDoc {
  readonly text: string;
  readonly #blocks: FlatBlock[] = [];
  /** Where each block's text starts in `text`. */
  readonly #starts: number[] = [];
  /** Each block's position in the document. */
  readonly #at: number[] = [];
  #lower: string | null = null;

  constructor(doc: PMNode) {
    const texts: string[] = [];
    let offset = 0;
    doc.forEach((node, pos) => {
      const block = flatBlockOf(node);
      if (!block.text) return;
      this.#blocks.push(block);
      this.#starts.push(offset);
      this.#at.push(pos);
      texts.push(block.text);
      offset += block.text.length + 1;
    });
    this.text = texts.join('\n');
  }

  readonly lower = (): string => {
    if (this.#lower === null) {
      this.#lower = this.#blocks
        .map((b) => {
          if (b.lower === null) b.lower = lowerSameLength(b.text);
          return b.lower;
        })
        .join('\n');
    }
    return this.#lower;
  };

  /** The index of the block whose text holds `offset` or is followed by it (its separator). */
  #blockAt(offset: number): number {
    return Math.max(0, lastAtOrBefore(this.#starts, offset));
  }

  readonly positionAt = (offset: number): number => {
    if (offset < 0 || offset >= this.text.length) return -1;
    const b = this.#blockAt(offset);
    const block = this.#blocks[b];
    const local = offset - this.#starts[b];
    const r = local < block.text.length ? runAt(block, local) : -1;
    if (r < 0) return -1;
    const { runs } = block;
    return this.#at[b] + runs[r + 2] + (local - runs[r]) * runs[r + 3];
  };

  readonly rangeOf = (start: number, end: number): { from: number; to: number } | null => {
    if (start < 0 || end <= start || end > this.text.length) return null;
    const b = this.#blockAt(start);
    const block = this.#blocks[b];
    const first = start - this.#starts[b];
    const last = end - 1 - this.#starts[b];
    if (last >= block.text.length) return null;
    const { runs } = block;
    let r = runAt(block, first);
    if (r < 0) return null;
    const from = this.#at[b] + runs[r + 2] + (first - runs[r]) * runs[r + 3];
    // The runs from the first unit to the last must touch one another.
    while (last >= runs[r] + runs[r + 1]) {
      const next = r + 4;
      if (next >= runs.length || runs[next] !== runs[r] + runs[r + 1]) return null;
      r = next;
    }
    return { from, to: this.#at[b] + runs[r + 2] + (last - runs[r]) * runs[r + 3] + 1 };
  };
}

/** The node type of an inline formula, whose source is its `value`. */
export const INLINE_FORMULA = 'math_inline';

/**
 * Where a match inside an inline formula lies in the formula's source:
 * {offset, length}; null for a match in text.
 */
export function formulaSpan(flat: FlatDoc, doc: PMNode, m: FindMatch): { offset: number; length: number } | null {
  if (m.start === undefined || m.end === undefined || m.to !== m.from + 1) return null;
  if (doc.nodeAt(m.from)?.type.name !== INLINE_FORMULA) return null;
  let first = m.start;
  while (first > 0 && flat.positionAt(first - 1) === m.from) first--;
  return { offset: m.start - first, length: m.end - m.start };
}

/**
 * Lower-cases each character only where that keeps its length in UTF-16 units.
 * Only "İ" (U+0130) lowers to more units, so it stays; only "Σ" lowers by its
 * neighbours when a whole text is lowered, so it takes its own lower form "σ".
 * Every run without them lowers as a whole, the same as character by character.
 */
export function lowerSameLength(s: string): string {
  return s.replace(/[^\u0130\u03a3]+/g, (run) => run.toLowerCase()).replace(/\u03a3/g, 'σ');
}

const isWordUnit = (c: number) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;

/** No ASCII word character directly before start or directly at end. */
export function isWholeWordAt(text: string, start: number, end: number): boolean {
  if (start > 0 && isWordUnit(text.charCodeAt(start - 1))) return false;
  if (end < text.length && isWordUnit(text.charCodeAt(end))) return false;
  return true;
}

/** The pattern of a regular-expression search; throws "正则表达式无效：…" when it does not compile. */
export function compileFind(query: string, opts: FindOptions): RegExp {
  const source = opts.wholeWord ? `\\b(?:${query})\\b` : query;
  try {
    return new RegExp(source, opts.caseSensitive ? 'g' : 'gi');
  } catch (e) {
    throw new Error(INVALID_PATTERN + (e instanceof Error ? e.message : String(e)));
  }
}

export type Span = [start: number, end: number];

// The spans of one regular-expression search already run elsewhere (off the
// page's thread, within its time budget); a search of the same pattern over
// the same text takes them instead of running the pattern again.
let settled: { text: string; key: string; spans: Span[] } | null = null;
const patternKey = (query: string, opts: FindOptions) => `${opts.caseSensitive ? 'c' : 'i'}${opts.wholeWord ? 'w' : '-'}${query}`;

export function settleRegexSpans(text: string, query: string, opts: FindOptions, spans: Span[]): void {
  settled = { text, key: patternKey(query, opts), spans };
}

/** Drops the spans and the text of the last search settled elsewhere (the
 *  text may be a closed tab's whole document). */
export function forgetSettledRegex(): void {
  settled = null;
}

export function isRegexSettled(text: string, query: string, opts: FindOptions): boolean {
  return settled !== null && settled.key === patternKey(query, opts) && settled.text === text;
}

/** Non-empty matches of the pattern, left to right, at most MATCH_CAP. */
export function regexSpans(text: string, query: string, opts: FindOptions): Span[] {
  if (settled && isRegexSettled(text, query, opts)) return settled.spans;
  return runRegex(text, compileFind(query, opts));
}

/** Runs a compiled pattern over the text (the worker runs this too). */
export function runRegex(text: string, re: RegExp): Span[] {
  const out: Span[] = [];
  while (out.length < MATCH_CAP && re.lastIndex <= text.length) {
    const m = re.exec(text);
    if (!m) break;
    if (m[0].length === 0) {
      re.lastIndex = m.index + 1;
      continue;
    }
    out.push([m.index, m.index + m[0].length]);
  }
  return out;
}

// Non-overlapping occurrences, left to right, in `hay` (the text, lowered
// with `lowerSameLength` unless the case counts); `keep` decides before the cap counts.
function plainSpans(hay: string, query: string, opts: FindOptions, keep: (s: number, e: number) => boolean): Span[] {
  const needle = opts.caseSensitive ? query : lowerSameLength(query);
  const out: Span[] = [];
  let s = 0;
  while (out.length < MATCH_CAP) {
    const i = hay.indexOf(needle, s);
    if (i < 0) break;
    if (keep(i, i + needle.length)) out.push([i, i + needle.length]);
    s = i + Math.max(needle.length, 1);
  }
  return out;
}

const lowered = (flat: FlatDoc) => (flat.lower ? flat.lower() : lowerSameLength(flat.text));

/**
 * Matches over a flattened document; throws "正则表达式无效：…" for a bad pattern.
 *
 * A match's document range is worked out when it is first read: a search
 * costs its spans, and only the matches that are shown, stepped to or
 * replaced pay for their positions. A match with no separator in it always
 * has a range; one with a "\n" among its units (a separator, or a line of a
 * code block) is looked up at once, and dropped when it crosses a separator.
 */
export function findMatches(flat: FlatDoc, query: string, opts: FindOptions): FindMatch[] {
  if (!query) return [];
  const { text } = flat;
  const spans = timed('find:spans', () =>
    opts.regex ? regexSpans(text, query, opts) : plainSpans(opts.caseSensitive ? text : lowered(flat), query, opts, () => true),
  );
  const started = performance.now();
  const out: FindMatch[] = [];
  for (const [start, end] of spans) {
    if (opts.wholeWord && !opts.regex && !isWholeWordAt(text, start, end)) continue;
    if (!hasLineBreak(text, start, end)) {
      out.push(lazyMatch(flat, start, end));
      continue;
    }
    // A match across two runs that do not touch has no range.
    const range = flat.rangeOf(start, end);
    if (range) out.push({ start, end, from: range.from, to: range.to });
  }
  markSince('find:positions', started);
  return out;
}

function hasLineBreak(text: string, start: number, end: number): boolean {
  for (let i = start; i < end; i++) if (text.charCodeAt(i) === 10) return true;
  return false;
}

/**
 * A match whose range is looked up on its first read; its units hold no
 * separator, so it has one. A class, so that thousands of them cost a plain
 * allocation each (the getters live on the prototype).
 */
class LazyMatch implements FindMatch {
  private range: { from: number; to: number } | null = null;
  constructor(
    private readonly flat: FlatDoc,
    readonly start: number,
    readonly end: number,
  ) {}
  get from(): number {
    return (this.range ??= this.flat.rangeOf(this.start, this.end)!).from;
  }
  get to(): number {
    return (this.range ??= this.flat.rangeOf(this.start, this.end)!).to;
  }
}

const lazyMatch = (flat: FlatDoc, start: number, end: number): FindMatch => new LazyMatch(flat, start, end);

/**
 * Matches over source text as offsets; the same rules without separators.
 * `lower` gives the text lowered with `lowerSameLength`, for a caller that keeps it.
 */
export function findMatchesInText(text: string, query: string, opts: FindOptions, lower?: () => string): FindMatch[] {
  if (!query) return [];
  const hay = () => (opts.caseSensitive ? text : lower ? lower() : lowerSameLength(text));
  const spans = opts.regex
    ? regexSpans(text, query, opts)
    : plainSpans(hay(), query, opts, (s, e) => !opts.wholeWord || isWholeWordAt(text, s, e));
  return spans.map(([from, to]) => ({ from, to }));
}
