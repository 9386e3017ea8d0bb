// The marks of the file tree's rows: the active file, the entry being
// dragged, the folder a drop would go into. Each row listens for its own path
// alone, so a change tells the rows whose mark changed (the row that was
// active and the one that is, the folder the pointer left and the one it came
// into) and no other: the thousands of rows of a long folder, and the lists
// that hold them, are not visited at all.
import { useCallback, useMemo, useSyncExternalStore } from 'react';
import { normalizePath } from '../bridge/paths';

export interface Marks {
  active: string | null;
  dragging: string | null;
  dropDir: string | null;
}

/** A row's marks as bits, so a row compares one number. */
export const ACTIVE = 1;
export const DRAGGING = 2;
export const DROP_TARGET = 4;

export interface RowMarks {
  /** The marks of the row of a path. */
  of(path: string): number;
  /** Listens for changes of the marks of a path's row; returns the way to stop. */
  subscribe(path: string, listener: () => void): () => void;
  /** `of` for a path already in the form `rowKey` gives. */
  ofKey(key: string): number;
  /** `subscribe` for a path already in the form `rowKey` gives. */
  subscribeKey(key: string, listener: () => void): () => void;
  /** Sets some of the marks; tells the rows whose marks changed. */
  set(next: Partial<Marks>): void;
}

/** A path as the marks compare it. */
export const rowKey = normalizePath;

const key = (path: string | null) => (path === null ? null : rowKey(path));

export function createRowMarks(): RowMarks {
  // Kept as compared: paths as the tree compares them.
  let marks: Marks = { active: null, dragging: null, dropDir: null };
  const listeners = new Map<string, Set<() => void>>();
  const ofKey = (k: string) =>
    (marks.active === k ? ACTIVE : 0) | (marks.dragging === k ? DRAGGING : 0) | (marks.dropDir === k ? DROP_TARGET : 0);
  const subscribeKey = (k: string, listener: () => void) => {
    let set = listeners.get(k);
    if (!set) listeners.set(k, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && listeners.get(k) === set) listeners.delete(k);
    };
  };
  return {
    of: (path) => ofKey(rowKey(path)),
    subscribe: (path, listener) => subscribeKey(rowKey(path), listener),
    ofKey,
    subscribeKey,
    set(next) {
      const changed = new Set<string>();
      const updated = { ...marks };
      for (const name of ['active', 'dragging', 'dropDir'] as const) {
        if (!(name in next)) continue;
        const k = key(next[name] ?? null);
        if (k === marks[name]) continue;
        if (marks[name] !== null) changed.add(marks[name]!);
        if (k !== null) changed.add(k);
        updated[name] = k;
      }
      marks = updated;
      for (const k of changed) for (const listener of [...(listeners.get(k) ?? [])]) listener();
    },
  };
}

/** The marks of a path's row, rendering the caller again when they change. */
export function useRowMark(marks: RowMarks, path: string): number {
  // The path's key once per row, not on every look at the marks.
  const k = useMemo(() => rowKey(path), [path]);
  const subscribe = useCallback((listener: () => void) => marks.subscribeKey(k, listener), [marks, k]);
  return useSyncExternalStore(subscribe, () => marks.ofKey(k));
}
