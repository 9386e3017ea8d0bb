// The outline as the page keeps it between readings of the text. A reading
// whose headings equal the last one's gives back the last array itself, so
// the sidebar does not render at all after a pause in typing that changed no
// heading; and every heading has a key that does not depend on its position,
// so a heading added, removed or moved down by new lines renders only its own
// row, not the rows after it.
import type { OutlineItem } from './outlineReader';
import { ROWS_PER_BLOCK } from './progressive';

function sameItem(a: OutlineItem, b: OutlineItem): boolean {
  return a.level === b.level && a.text === b.text && a.line === b.line;
}

/** `next`, or `prev` itself when both hold the same headings at the same lines. */
export function keepOutline(prev: OutlineItem[] | null, next: OutlineItem[]): OutlineItem[] {
  if (!prev || prev.length !== next.length) return next;
  for (let i = 0; i < next.length; i++) if (!sameItem(prev[i], next[i])) return next;
  return prev;
}

/**
 * The row key of each heading: its level and text, and how many headings
 * with the same level and text come before it. Lines are left out, so text
 * typed above a heading leaves its key as it was.
 */
export function outlineKeys(items: readonly OutlineItem[]): string[] {
  const seen = new Map<string, number>();
  return items.map((item) => {
    const base = `${item.level}\u0000${item.text}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}\u0000${n}`;
  });
}

/** A block of the outline holds at most this many rows. */
export const MAX_OUTLINE_BLOCK = 2 * ROWS_PER_BLOCK;

/** The outline's blocks of rows: where they begin and end, [0, b1, ..., n], and each block's key. */
export interface OutlineBlocks {
  bounds: number[];
  ids: string[];
  /** The block key of each row's key, for the next reading. */
  blockOf: ReadonlyMap<string, string>;
}

/**
 * A long outline lies in blocks that the page restyles, lays out and paints
 * only near the visible part of the list, so a theme or style change costs
 * what the visible rows cost, not what thousands of headings cost.
 *
 * A row stays in the block it was in at the last reading (`prev`), so a
 * heading added, removed or renamed leaves every other row where it was (a
 * row moved to another block would be made anew); a new row joins the block
 * before it. Without an earlier reading a block ends after ROWS_PER_BLOCK
 * rows; a block that would grow past MAX_OUTLINE_BLOCK rows is cut.
 */
export function outlineBlocks(keys: readonly string[], prev: OutlineBlocks | null): OutlineBlocks {
  const bounds = [0];
  const ids: string[] = [];
  const used = new Set<string>();
  const blockOf = new Map<string, string>();
  const cap = prev ? MAX_OUTLINE_BLOCK : ROWS_PER_BLOCK;
  let rows = 0;
  // The earlier block the current one continues, if any.
  let from: string | undefined;
  const begin = (i: number, id: string) => {
    if (used.has(id)) id = keys[i];
    if (used.has(id)) id = `${keys[i]}\u0001${i}`;
    used.add(id);
    ids.push(id);
  };
  for (let i = 0; i < keys.length; i++) {
    const was = prev?.blockOf.get(keys[i]);
    if (i === 0) begin(0, was ?? keys[0]);
    else if (rows >= cap || (was !== undefined && was !== from)) {
      bounds.push(i);
      begin(i, was ?? keys[i]);
      rows = 0;
      from = undefined;
    }
    if (from === undefined) from = was;
    blockOf.set(keys[i], ids[ids.length - 1]);
    rows++;
  }
  if (keys.length > 0) bounds.push(keys.length);
  return { bounds, ids, blockOf };
}
