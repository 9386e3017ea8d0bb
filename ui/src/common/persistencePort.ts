// The controller's connection to lasting storage (preferences, recent files,
// workspaces, the last workspace, recovery drafts). The storage module
// installs its adapters here (ui/src/storage/install.ts); until one is
// installed the window keeps everything in memory only and says so where it
// matters (drafts cannot be written).
import type { RecoveryEntry } from '../bridge/platform';
import type { UiPreferences } from './preferences';

export interface PersistencePort {
  /** The stored preferences as JSON text, or null. */
  loadUiPreferences(): Promise<string | null>;
  /** Saves the whole preferences as JSON text (fire and forget). */
  saveUiPreferences(json: string): void;
  /** The stored recent list, newest first, or null. */
  loadRecentFiles(): Promise<{ path: string; name: string }[] | null>;
  /** Records a recent file (fire and forget). */
  addRecentFile(path: string, name: string): void;
  /** Forgets a recent file (fire and forget). */
  removeRecentFile(path: string): void;
  /** Records a workspace folder (fire and forget). */
  addWorkspace(path: string): void;
  /** Remembers the workspace folder for the next start (fire and forget). */
  setLastWorkspace(path: string): void;
  getLastWorkspace(): Promise<string | null>;
  listDrafts(): Promise<RecoveryEntry[]>;
  /** Writes a recovery draft; resolves false when it could not be written. */
  saveDraft(entry: RecoveryEntry): Promise<boolean>;
  deleteDraft(docKey: string): Promise<void>;
  /** The preferences a page starts with, before the stored copy is loaded. */
  initialPreferences?(): UiPreferences;
  /** The recent paths a page starts with, before the stored list is loaded. */
  initialRecentPaths?(): string[];
}

let installed: PersistencePort | null = null;

export function installPersistence(port: PersistencePort | null): void {
  installed = port;
}

export function installedPersistence(): PersistencePort | null {
  return installed;
}
