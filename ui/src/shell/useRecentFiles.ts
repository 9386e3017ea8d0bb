// The recent files of the window, newest first, in a store: loaded at
// start-up, remembered on every opening and saving (the newest ten are
// kept), and rewritten when files of the workspace are renamed, moved or
// deleted.
import { useCallback, useState } from 'react';
import { baseName } from '../bridge/paths';
import type { PersistencePort } from '../common/persistencePort';
import { createValueStore, useStoreSelector, type ValueStore } from '../common/store';

export const RECENT_KEEP = 10;

export interface RecentFilesApi {
  store: ValueStore<string[]>;
  recentPaths: string[];
  rememberRecentFile(path: string): void;
  loadStored(cancelled: () => boolean): Promise<void>;
  /** Every path that `map` moves is replaced, in the list and in storage. */
  retargetRecent(map: (path: string) => string | null): void;
  /** Removes one path from the stored list. */
  forgetRecent(path: string): void;
}

const whole = <T,>(v: T) => v;

export function useRecentFiles(persistence: PersistencePort | null): RecentFilesApi {
  const [store] = useState(() => createValueStore<string[]>(persistence?.initialRecentPaths?.() ?? []));
  const recentPaths = useStoreSelector(store, whole);

  const rememberRecentFile = useCallback(
    (path: string) => {
      store.dispatch([path, ...store.getState().filter((p) => p !== path)].slice(0, RECENT_KEEP));
      persistence?.addRecentFile(path, baseName(path));
    },
    [persistence, store],
  );

  const loadStored = useCallback(
    async (cancelled: () => boolean) => {
      if (!persistence) return;
      try {
        const list = await persistence.loadRecentFiles();
        if (!cancelled() && list) store.dispatch(list.map((r) => r.path));
      } catch {
        /* ignored */
      }
    },
    [persistence, store],
  );

  const retargetRecent = useCallback(
    (map: (path: string) => string | null) => {
      const before = store.getState();
      store.dispatch(before.map((p) => map(p) ?? p));
      for (const p of before) {
        const next = map(p);
        if (next === null) continue;
        persistence?.removeRecentFile(p);
        persistence?.addRecentFile(next, baseName(next));
      }
    },
    [persistence, store],
  );

  const forgetRecent = useCallback((path: string) => persistence?.removeRecentFile(path), [persistence]);

  return { store, recentPaths, rememberRecentFile, loadStored, retargetRecent, forgetRecent };
}
