// Long lists (a folder of thousands of entries, thousands of search hits)
// are put into the page a slice per frame, so the window keeps answering
// while they build up. Every item is shown in the end.
//
// The first slice is small, so the first rows show at once. Each later slice
// may hold twice the rows of the one before: the engine's work for a frame
// grows with all the rows already in the list, not only with the new ones, so
// a list built in many equal slices costs several times one built at once.
// Doubling keeps the number of frames to the logarithm of the list's length
// (5,000 rows in 4 frames rather than 13).
import { useEffect, useMemo, useState } from 'react';

export const ROWS_PER_FRAME = 400;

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
 *  rows and each later one at most twice the rows the one before could,
 *  unless its one item is larger. */
export function sliceBounds<T>(list: readonly T[], sizeOf: (item: T) => number = ONE_ROW): number[] {
  const bounds = [0];
  let rows = 0;
  let cap = ROWS_PER_FRAME;
  for (let i = 0; i < list.length; i++) {
    const size = sizeOf(list[i]);
    if (i > bounds[bounds.length - 1] && rows + size > cap) {
      bounds.push(i);
      rows = 0;
      cap *= 2;
    }
    rows += size;
  }
  if (list.length > 0) bounds.push(list.length);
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
