// The controller's connection to lasting storage (preferences, recent files,
// the last workspace, recovery drafts). The storage module installs its
// adapters here; until one is installed the window keeps everything in memory
// only and says so where it matters (drafts cannot be written).
import type { RecoveryEntry } from '../bridge/platform';

export interface PersistencePort {
  /** The stored preferences as JSON text, or null. */
  loadUiPreferences(): Promise<string | null>;
  /** Saves the whole preferences as JSON text (fire and forget). */
  saveUiPreferences(json: string): void;
  /** The stored recent list, newest first, or null. */
  loadRecentFiles(): Promise<{ path: string; name: string }[] | null>;
  /** Records a recent file (fire and forget). */
  addRecentFile(path: string, name: string): void;
  getLastWorkspace(): Promise<string | null>;
  listDrafts(): Promise<RecoveryEntry[]>;
  /** Writes a recovery draft; resolves false when it could not be written. */
  saveDraft(entry: RecoveryEntry): Promise<boolean>;
  deleteDraft(docKey: string): Promise<void>;
  /** Forgets the draft timer's last snapshot of a document key. */
  forgetSnapshot?(docKey: string): void;
}

let installed: PersistencePort | null = null;

export function installPersistence(port: PersistencePort | null): void {
  installed = port;
}

export function installedPersistence(): PersistencePort | null {
  return installed;
}
