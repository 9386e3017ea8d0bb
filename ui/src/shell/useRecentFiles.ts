// The recent files of the window, newest first: loaded at start-up,
// remembered on every opening and saving (the newest ten are kept), and
// rewritten when files of the workspace are renamed, moved or deleted.
import { useCallback, useRef, useState } from 'react';
import { baseName } from '../bridge/paths';
import type { PersistencePort } from '../common/persistencePort';

export const RECENT_KEEP = 10;

export interface RecentFilesApi {
  recentPaths: string[];
  rememberRecentFile(path: string): void;
  loadStored(cancelled: () => boolean): Promise<void>;
  /** Every path that `map` moves is replaced, in the list and in storage. */
  retargetRecent(map: (path: string) => string | null): void;
  /** Removes one path from the stored list. */
  forgetRecent(path: string): void;
}

function removeStoredRecent(persistence: PersistencePort | null, path: string): void {
  persistence?.removeRecentFile(path);
}

export function useRecentFiles(persistence: PersistencePort | null): RecentFilesApi {
  const [recentPaths, setRecentPaths] = useState<string[]>(() => persistence?.initialRecentPaths?.() ?? []);
  const current = useRef(recentPaths);
  current.current = recentPaths;

  const rememberRecentFile = useCallback(
    (path: string) => {
      setRecentPaths((list) => [path, ...list.filter((p) => p !== path)].slice(0, RECENT_KEEP));
      persistence?.addRecentFile(path, baseName(path));
    },
    [persistence],
  );

  const loadStored = useCallback(
    async (cancelled: () => boolean) => {
      if (!persistence) return;
      try {
        const list = await persistence.loadRecentFiles();
        if (!cancelled() && list) setRecentPaths(list.map((r) => r.path));
      } catch {
        /* ignored */
      }
    },
    [persistence],
  );

  const retargetRecent = useCallback(
    (map: (path: string) => string | null) => {
      const before = current.current;
      setRecentPaths((list) => list.map((p) => map(p) ?? p));
      for (const p of before) {
        const next = map(p);
        if (next === null) continue;
        removeStoredRecent(persistence, p);
        persistence?.addRecentFile(next, baseName(next));
      }
    },
    [persistence],
  );

  const forgetRecent = useCallback((path: string) => removeStoredRecent(persistence, path), [persistence]);

  return { recentPaths, rememberRecentFile, loadStored, retargetRecent, forgetRecent };
}
