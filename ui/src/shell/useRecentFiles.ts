// The recent files of the window, newest first: loaded at start-up,
// remembered on every opening and saving (the newest ten are kept).
import { useCallback, useState } from 'react';
import { baseName } from '../bridge/paths';
import type { PersistencePort } from './persistencePort';

export const RECENT_KEEP = 10;

export interface RecentFilesApi {
  recentPaths: string[];
  rememberRecentFile(path: string): void;
  loadStored(cancelled: () => boolean): Promise<void>;
}

export function useRecentFiles(persistence: PersistencePort | null): RecentFilesApi {
  const [recentPaths, setRecentPaths] = useState<string[]>(() => persistence?.initialRecentPaths?.() ?? []);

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

  return { recentPaths, rememberRecentFile, loadStored };
}
