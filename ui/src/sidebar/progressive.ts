// Long lists (a folder of thousands of entries, thousands of search hits)
// are put into the page a slice per frame, so the window keeps answering
// while they build up. Every item is shown in the end.
import { useEffect, useState } from 'react';

export const ROWS_PER_FRAME = 400;

const nextFrame = (run: () => void): (() => void) => {
  if (typeof window.requestAnimationFrame === 'function') {
    const id = window.requestAnimationFrame(run);
    return () => window.cancelAnimationFrame(id);
  }
  const id = window.setTimeout(run, 16);
  return () => window.clearTimeout(id);
};

/** How many of the list's items to show now; grows by a slice per frame
 *  until all are shown, and starts again for a new list. */
const ONE_ROW = () => 1;

export function useProgressiveCount<T>(list: readonly T[] | null, sizeOf: (item: T) => number = ONE_ROW): number {
  const [state, setState] = useState<{ list: readonly T[] | null; count: number }>({ list, count: 0 });
  const current = state.list === list ? state : { list, count: firstSlice(list, sizeOf) };
  if (current !== state) setState(current);
  const total = list?.length ?? 0;
  useEffect(() => {
    if (current.count >= total) return;
    return nextFrame(() =>
      setState((s) => (s.list === list ? { list, count: s.count + slice(list!, s.count, sizeOf) } : s)),
    );
  }, [list, current.count, total, sizeOf]);
  return current.count;
}

function slice<T>(list: readonly T[], from: number, sizeOf: (item: T) => number): number {
  let rows = 0;
  let n = 0;
  while (from + n < list.length && (n === 0 || rows + sizeOf(list[from + n]) <= ROWS_PER_FRAME)) {
    rows += sizeOf(list[from + n]);
    n += 1;
  }
  return n;
}

function firstSlice<T>(list: readonly T[] | null, sizeOf: (item: T) => number): number {
  return list ? slice(list, 0, sizeOf) : 0;
}
