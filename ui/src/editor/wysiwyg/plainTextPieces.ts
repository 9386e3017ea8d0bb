// A long text as rows for a read-only view that draws only the rows near the
// viewport. A row is one line of the text, or a piece of a line too long to
// lay out at once; rows are never wrapped, so every row has the same height
// and the row under any scroll position is found by arithmetic alone.

/**
 * Characters of one row at most, after the line's indentation: a longer line
 * is shown as several rows. A row costs the page its characters' layout, and
 * a few dozen rows are drawn at a time.
 */
export const ROW_CHARS = 1_000;

/** Where each row starts in the text, in order; the text's line breaks are not part of any row. */
export interface TextRows {
  readonly count: number;
  /** Start offset of row i. */
  start(i: number): number;
  /** End offset of row i (before its line break, if it ends a line). */
  end(i: number): number;
}

/**
 * The rows of the text: each line, cut into pieces of at most `size`
 * characters, never between the two halves of a surrogate pair. A line's
 * leading blanks stay whole in its first row, ahead of its first `size`
 * characters (they are drawn as one gap, see `leadingBlanks`). An empty text
 * (and an empty last line) is one empty row.
 */
export function plainTextRows(text: string, size = ROW_CHARS): TextRows {
  let starts = new Uint32Array(Math.max(16, (text.length >> 5) + 1));
  let count = 0;
  const push = (at: number) => {
    if (count === starts.length) {
      const grown = new Uint32Array(starts.length * 2);
      grown.set(starts);
      starts = grown;
    }
    starts[count++] = at;
  };
  let lineStart = 0;
  for (;;) {
    const nl = text.indexOf('\n', lineStart);
    const lineEnd = nl < 0 ? text.length : nl;
    let at = lineStart;
    push(at);
    if (lineEnd - at > size) {
      let limit = at + blanksAt(text, at, lineEnd) + size;
      while (lineEnd > limit) {
        let cut = limit;
        if (isHighSurrogate(text.charCodeAt(cut - 1))) cut -= 1;
        push((at = cut));
        limit = at + size;
      }
    }
    if (nl < 0) break;
    lineStart = nl + 1;
  }
  const ends = (i: number) => {
    if (i + 1 >= count) return text.length;
    const next = starts[i + 1];
    return text.charCodeAt(next - 1) === 10 ? next - 1 : next;
  };
  return { count, start: (i) => starts[i], end: ends };
}

/** The row that holds `offset` (a line break belongs to the row it ends). */
export function rowOfOffset(rows: TextRows, offset: number): number {
  let lo = 0;
  let hi = rows.count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rows.start(mid) <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;

/** Spaces and tabs from `at` on, up to `end`. */
function blanksAt(text: string, at: number, end: number): number {
  let i = at;
  for (; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9) break;
  }
  return i - at;
}

/** Leading blanks shorter than this are drawn as text. */
export const DRAWN_BLANKS = 64;
/** Tab stops, as the page draws tabs in unwrapped text. */
const TAB_SIZE = 8;

/**
 * The leading blanks of row i when it starts its line and they are too many
 * to draw as text: their length in characters and the columns they take.
 * Null for a row drawn as it stands. (The text itself is never changed: the
 * view draws such a run as an empty gap of its width.)
 */
export function leadingBlanks(text: string, rows: TextRows, i: number): { chars: number; columns: number } | null {
  const from = rows.start(i);
  if (from > 0 && text.charCodeAt(from - 1) !== 10) return null;
  const chars = blanksAt(text, from, rows.end(i));
  if (chars < DRAWN_BLANKS) return null;
  let columns = 0;
  for (let k = from; k < from + chars; k++) columns = text.charCodeAt(k) === 9 ? (Math.floor(columns / TAB_SIZE) + 1) * TAB_SIZE : columns + 1;
  return { chars, columns };
}

/** Rows drawn beyond each edge of the viewport. */
export const OVERSCAN_ROWS = 12;
/**
 * The tallest the scroll area is made. Past this a page's layout loses
 * precision, so the scroll position is mapped onto the rows instead.
 */
export const MAX_SCROLL_PX = 8_000_000;

export interface RowWindow {
  /** First row drawn and the row after the last. */
  first: number;
  last: number;
  /** Offset of the first drawn row from the top of the scroll area. */
  top: number;
  /** Height of the scroll area. */
  height: number;
}

/**
 * The rows to draw for a scroll position, and where: row i lies at
 * i × rowHeight, unless that is taller than `MAX_SCROLL_PX`; then the
 * scroll range is mapped proportionally onto the rows, the last one
 * still ending at the bottom.
 */
export function rowWindow(
  scrollTop: number,
  viewport: number,
  rowHeight: number,
  count: number,
  overscan = OVERSCAN_ROWS,
  maxHeight = MAX_SCROLL_PX,
): RowWindow {
  const full = count * rowHeight;
  const height = Math.min(full, maxHeight);
  const scaled = full > maxHeight;
  const range = height - viewport;
  const st = scaled ? Math.min(Math.max(0, scrollTop), Math.max(0, range)) : scrollTop;
  const at = !scaled ? st : range > 0 ? (st / range) * (full - viewport) : 0;
  const exact = Math.max(0, at / rowHeight);
  const first = Math.min(count, Math.max(0, Math.floor(exact) - overscan));
  const last = Math.min(count, Math.ceil(exact + viewport / rowHeight) + overscan);
  const top = scaled ? st - (exact - first) * rowHeight : first * rowHeight;
  return { first, last: Math.max(first, last), top, height };
}
