// Long lists (a folder of thousands of entries, thousands of search hits)
// are put into the page a slice per frame, so the window keeps answering
// while they build up. Every item is shown in the end.
//
// The first slice is small, so the first rows show at once. The later slices
// are large: each frame that adds rows costs the engine a share that grows
// with all the rows already in the list and a fixed share of its own, and on
// a busy machine the wait for each frame comes on top, so a list built in
// many slices costs several times one built at once. A later slice holds up
// to LATER_ROWS_PER_FRAME rows, about what a plain list of that size costs in
// one frame: 5,000 rows come in 2 frames, a list of 50,000 in 9.
import { useEffect, useMemo, useState } from 'react';

export const ROWS_PER_FRAME = 400;
export const LATER_ROWS_PER_FRAME = 16 * ROWS_PER_FRAME;

const nextFrame = (run: () => void): (() => void) => {
  if (typeof window.requestAnimationFrame === 'function') {
    const id = window.requestAnimationFrame(run);
    return () => window.cancelAnimationFrame(id);
  }
  const id = window.setTimeout(run, 16);
  return () => window.clearTimeout(id);
};

const ONE_ROW = () => 1;

/** Where the list's slices begin and end: [0, b1, b2, ..., list.length]. A
 *  slice holds at least one item; the first holds at most ROWS_PER_FRAME
 *  rows and each later one at most LATER_ROWS_PER_FRAME, unless its one item
 *  is larger. */
export function sliceBounds<T>(list: readonly T[], sizeOf: (item: T) => number = ONE_ROW): number[] {
  const bounds = [0];
  let rows = 0;
  let cap = ROWS_PER_FRAME;
  for (let i = 0; i < list.length; i++) {
    const size = sizeOf(list[i]);
    if (i > bounds[bounds.length - 1] && rows + size > cap) {
      bounds.push(i);
      rows = 0;
      cap = LATER_ROWS_PER_FRAME;
    }
    rows += size;
  }
  if (list.length > 0) bounds.push(list.length);
  return bounds;
}

/** Rows that lie in one block of a long list: the page lays out and paints
 *  a block only while it is near the visible part of the list, so the
 *  thousands of rows below it cost next to nothing until scrolled to. */
export const ROWS_PER_BLOCK = 64;

/** Where the blocks of the items from..to begin and end: [from, b1, ...,
 *  to]. A block holds at least one item and at most `perBlock` rows,
 *  unless its one item is larger. */
export function blockBounds<T>(
  list: readonly T[],
  from: number,
  to: number,
  sizeOf: (item: T) => number = ONE_ROW,
  perBlock = ROWS_PER_BLOCK,
): number[] {
  const bounds = [from];
  let rows = 0;
  for (let i = from; i < to; i++) {
    const size = sizeOf(list[i]);
    if (i > bounds[bounds.length - 1] && rows + size > perBlock) {
      bounds.push(i);
      rows = 0;
    }
    rows += size;
  }
  if (to > from) bounds.push(to);
  return bounds;
}

/** The list's slice bounds and how many of its slices to show now; one more
 *  slice each frame until all are shown, starting again for a new list. */
export function useProgressiveSlices<T>(
  list: readonly T[] | null,
  sizeOf: (item: T) => number = ONE_ROW,
): { bounds: number[]; shown: number } {
  const bounds = useMemo(() => (list ? sliceBounds(list, sizeOf) : [0]), [list, sizeOf]);
  const total = bounds.length - 1;
  const [state, setState] = useState<{ bounds: number[]; shown: number }>({ bounds, shown: Math.min(1, total) });
  const current = state.bounds === bounds ? state : { bounds, shown: Math.min(1, total) };
  if (current !== state) setState(current);
  useEffect(() => {
    if (current.shown >= total) return;
    return nextFrame(() => setState((s) => (s.bounds === bounds ? { bounds, shown: s.shown + 1 } : s)));
  }, [bounds, current.shown, total]);
  return current;
}

/** How many of the list's items to show now (whole slices). */
export function useProgressiveCount<T>(list: readonly T[] | null, sizeOf: (item: T) => number = ONE_ROW): number {
  const { bounds, shown } = useProgressiveSlices(list, sizeOf);
  return bounds[shown];
}
