// The start-up sequence of a window, run once per page right after the first
// render: stored preferences, recent files, the last workspace folder, the
// recovery drafts of an earlier run, the file named by the page address, then (window "main" of the desktop only)
// the files queued by the host. Once the controller is gone no step applies
// its result.
import { useEffect, useRef } from 'react';
import type { FileStat } from '../bridge/platform';
import type { PersistencePort } from '../common/persistencePort';
import { shellWindow } from './windowShell';

export interface StartupSteps {
  desktop: boolean;
  persistence: PersistencePort | null;
  statFile(path: string): Promise<FileStat>;
  takePendingOpenFiles(): Promise<string[]>;
  loadPreferences(cancelled: () => boolean): Promise<void>;
  loadRecentFiles(cancelled: () => boolean): Promise<void>;
  /** Offers the recovery drafts of an earlier run. */
  offerDrafts?(cancelled: () => boolean): Promise<void>;
  setWorkspaceRoot(path: string): void;
  openDocument(path: string): Promise<void>;
}

async function runStartup(s: StartupSteps, cancelled: () => boolean): Promise<void> {
  await s.loadPreferences(cancelled);
  if (cancelled()) return;
  await s.loadRecentFiles(cancelled);
  if (s.persistence) {
    try {
      const last = await s.persistence.getLastWorkspace();
      if (last) {
        const st = await s.statFile(last);
        if (!cancelled() && st.exists) s.setWorkspaceRoot(last);
      }
    } catch {
      /* ignored */
    }
  }
  if (cancelled()) return;
  if (s.offerDrafts) {
    try {
      await s.offerDrafts(cancelled);
    } catch {
      /* ignored */
    }
  }
  if (cancelled()) return;
  const file = new URLSearchParams(window.location.search).get('file');
  if (file) void s.openDocument(file);
  if (s.desktop && shellWindow()?.label === 'main') {
    try {
      const paths = await s.takePendingOpenFiles();
      for (const p of paths) {
        if (cancelled()) return;
        await s.openDocument(p);
      }
    } catch {
      /* ignored */
    }
  }
}

/** Runs the sequence with the steps of the first render. */
export function useStartup(steps: StartupSteps): void {
  const mounted = useRef(false);
  const started = useRef(false);
  const first = useRef(steps);
  useEffect(() => {
    mounted.current = true;
    if (!started.current) {
      started.current = true;
      // Marked on the page once every step has run, so that a caller driving
      // the window from outside can tell "no draft to offer" from "not yet".
      void runStartup(first.current, () => !mounted.current).finally(() => {
        if (mounted.current) document.documentElement.dataset.startup = 'done';
      });
    }
    return () => {
      mounted.current = false;
    };
  }, []);
}
