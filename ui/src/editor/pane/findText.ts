// The two matching engines of find and replace: over the visible text of the
// rich editor (flattened, with each unit's document position) and over plain
// source text. Both follow the same rules and stop at MATCH_CAP matches.
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { FindMatch, FindOptions, FlatDoc } from './findEngine';

export const MATCH_CAP = 5000;
export const INVALID_PATTERN = '正则表达式无效：';

/**
 * The text of all text nodes in order; "\n" (position -1) between runs that
 * do not touch. An inline formula's source is a run of its own, every unit at
 * the formula's position, with a separator on either side, so a match lies
 * wholly inside a formula or wholly outside.
 */
export function flattenDocText(doc: PMNode): FlatDoc {
  let text = '';
  const positions: number[] = [];
  let lastEnd = -1;
  let breakNext = false;
  const run = (t: string, pos: number, step: number) => {
    if (text.length > 0 && (breakNext || pos > lastEnd)) {
      text += '\n';
      positions.push(-1);
    }
    for (let i = 0; i < t.length; i++) positions.push(pos + i * step);
    text += t;
  };
  doc.descendants((node, pos) => {
    if (node.type.name === INLINE_FORMULA) {
      const value = String(node.attrs.value ?? '');
      if (value) {
        breakNext = true;
        run(value, pos, 0);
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
  return { text, positions };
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
  while (first > 0 && flat.positions[first - 1] === m.from) first--;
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

// Non-overlapping occurrences, left to right; `keep` decides before the cap counts.
function plainSpans(text: string, query: string, opts: FindOptions, keep: (s: number, e: number) => boolean): Span[] {
  const hay = opts.caseSensitive ? text : lowerSameLength(text);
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

/** Matches over a flattened document; throws "正则表达式无效：…" for a bad pattern. */
export function findMatches(flat: FlatDoc, query: string, opts: FindOptions): FindMatch[] {
  if (!query) return [];
  const { text, positions } = flat;
  const spans = opts.regex ? regexSpans(text, query, opts) : plainSpans(text, query, opts, () => true);
  const out: FindMatch[] = [];
  for (const [start, end] of spans) {
    if (opts.wholeWord && !opts.regex && !isWholeWordAt(text, start, end)) continue;
    let split = false;
    for (let i = start; i < end; i++) {
      if (positions[i] < 0) {
        split = true;
        break;
      }
    }
    if (split) continue;
    out.push({ start, end, from: positions[start], to: positions[end - 1] + 1 });
  }
  return out;
}

/** Matches over source text as offsets; the same rules without separators. */
export function findMatchesInText(text: string, query: string, opts: FindOptions): FindMatch[] {
  if (!query) return [];
  const spans = opts.regex
    ? regexSpans(text, query, opts)
    : plainSpans(text, query, opts, (s, e) => !opts.wholeWord || isWholeWordAt(text, s, e));
  return spans.map(([from, to]) => ({ from, to }));
}
