// The persistence adapters: where recent files, workspaces, the last
// workspace, the preferences and the recovery drafts live. On the desktop
// they call the app database's commands (moving what an earlier browser-only
// run kept in browser storage into the database once); in a plain browser
// they use the page's storage. Failures never reach the caller.
import type { RecoveryEntry } from '../bridge/platform';
import type { PersistencePort } from '../common/persistencePort';
import { utf8OverLimit } from '../common/utf8';
import { readJson, STORAGE_KEYS, type KeyValueStorage } from './browserStorage';
import { stripSecretFromText } from './preferencesCodec';
import { addToStoredRecentList, readStoredRecentList, removeFromStoredRecentList, type RecentEntry } from './recentCodec';

/** The database commands the desktop adapters use (the platform wrappers). */
export interface DatabaseBridge {
  dbPrefGet(key: string): Promise<string | null>;
  dbPrefSet(key: string, value: string): Promise<unknown>;
  dbRecentAdd(path: string, name: string, openedAt: number): Promise<unknown>;
  dbRecentList(): Promise<{ path: string; name: string }[]>;
  dbRecentRemove(path: string): Promise<unknown>;
  dbWorkspaceAdd(path: string, openedAt: number): Promise<unknown>;
  dbRecoverySave(entry: RecoveryEntry): Promise<unknown>;
  dbRecoveryList(): Promise<RecoveryEntry[]>;
  dbRecoveryDelete(docKey: string): Promise<unknown>;
}

/** The database preference keys the adapters own: the interface
 *  preferences (the host's start-up script reads this key early too) and
 *  the last workspace folder. */
export const UI_PREFERENCES_KEY = 'ui';
export const LAST_WORKSPACE_KEY = 'lastWorkspace';

/** Largest draft content the database stores, in UTF-8 bytes (the host
 *  refuses larger drafts by the same limit). */
export const DRAFT_MAX_BYTES = 10_485_760;
/** Drafts kept in browser storage. */
export const BROWSER_DRAFTS_KEEP = 20;

/** The UTF-8 size of a text is above the limit. */
export function draftTooLarge(content: string): boolean {
  return utf8OverLimit(content, DRAFT_MAX_BYTES);
}

const ignore = (p: Promise<unknown>) => void p.catch(() => undefined);

// Browser storage that is missing or refuses a read counts as empty; a
// refused write leaves it as it was.
function safely<T>(fallback: T, run: () => T): T {
  try {
    return run();
  } catch {
    return fallback;
  }
}

export function createDesktopPersistence(db: DatabaseBridge, storage: KeyValueStorage | null, now = Date.now): PersistencePort {
  return {
    async loadRecentFiles() {
      try {
        const stored = (await db.dbRecentList()).map((r) => ({ path: r.path, name: r.name }));
        const browser: RecentEntry[] = storage ? readStoredRecentList(storage) : [];
        if (stored.length === 0 && browser.length > 0) {
          // Oldest first, each one second older than the one before it, so the
          // database reads back in the browser list's order.
          for (let i = browser.length - 1; i >= 0; i--) {
            await db.dbRecentAdd(browser[i].path, browser[i].name, now() - (i + 1) * 1000);
          }
          storage!.removeItem(STORAGE_KEYS.recent);
          return browser.map((e) => ({ path: e.path, name: e.name }));
        }
        if (browser.length > 0) storage!.removeItem(STORAGE_KEYS.recent);
        return stored;
      } catch {
        return null;
      }
    },
    addRecentFile(path, name) {
      ignore(db.dbRecentAdd(path, name, now()));
    },
    removeRecentFile(path) {
      ignore(db.dbRecentRemove(path));
    },
    addWorkspace(path) {
      ignore(db.dbWorkspaceAdd(path, now()));
    },
    setLastWorkspace(path) {
      ignore(db.dbPrefSet(LAST_WORKSPACE_KEY, path));
    },
    async getLastWorkspace() {
      try {
        return await db.dbPrefGet(LAST_WORKSPACE_KEY);
      } catch {
        return null;
      }
    },
    async loadUiPreferences() {
      try {
        const stored = await db.dbPrefGet(UI_PREFERENCES_KEY);
        if (stored !== null) {
          storage?.removeItem(STORAGE_KEYS.ui);
          return stored;
        }
        const browser = storage?.getItem(STORAGE_KEYS.ui) ?? null;
        if (browser === null) return null;
        const moved = stripSecretFromText(browser);
        await db.dbPrefSet(UI_PREFERENCES_KEY, moved);
        storage!.removeItem(STORAGE_KEYS.ui);
        return moved;
      } catch {
        return null;
      }
    },
    saveUiPreferences(json) {
      ignore(db.dbPrefSet(UI_PREFERENCES_KEY, stripSecretFromText(json)));
    },
    async listDrafts() {
      try {
        return await db.dbRecoveryList();
      } catch {
        return [];
      }
    },
    async saveDraft(entry) {
      // The database drops an oversized draft without a word; it is not
      // written, and the caller must know it.
      if (draftTooLarge(entry.content)) return false;
      try {
        await db.dbRecoverySave(entry);
        return true;
      } catch {
        return false;
      }
    },
    async deleteDraft(docKey) {
      try {
        await db.dbRecoveryDelete(docKey);
      } catch {
        /* storage stays as it was */
      }
    },
  };
}

export function readStoredDrafts(storage: KeyValueStorage): RecoveryEntry[] {
  const raw = readJson(storage, STORAGE_KEYS.recovery, []);
  return Array.isArray(raw) ? (raw as RecoveryEntry[]) : [];
}

export function createWebPersistence(storage: KeyValueStorage | null): PersistencePort {
  const s = storage;
  return {
    loadRecentFiles: async () => null,
    addRecentFile(path, name) {
      safely(undefined, () => s && addToStoredRecentList(s, path, name));
    },
    removeRecentFile(path) {
      safely(undefined, () => s && removeFromStoredRecentList(s, path));
    },
    addWorkspace() {},
    setLastWorkspace(path) {
      safely(undefined, () => s?.setItem(STORAGE_KEYS.lastWorkspace, path));
    },
    getLastWorkspace: async () => safely(null, () => s?.getItem(STORAGE_KEYS.lastWorkspace) ?? null),
    loadUiPreferences: async () => safely(null, () => s?.getItem(STORAGE_KEYS.ui) ?? null),
    saveUiPreferences(json) {
      safely(undefined, () => s?.setItem(STORAGE_KEYS.ui, stripSecretFromText(json)));
    },
    listDrafts: async () => safely<RecoveryEntry[]>([], () => (s ? readStoredDrafts(s) : [])),
    async saveDraft(entry) {
      if (!s) return false;
      try {
        const rest = readStoredDrafts(s).filter((d) => d.docKey !== entry.docKey);
        s.setItem(STORAGE_KEYS.recovery, JSON.stringify([entry, ...rest].slice(0, BROWSER_DRAFTS_KEEP)));
        return true;
      } catch {
        return false;
      }
    },
    async deleteDraft(docKey) {
      if (!s) return;
      try {
        s.setItem(STORAGE_KEYS.recovery, JSON.stringify(readStoredDrafts(s).filter((d) => d.docKey !== docKey)));
      } catch {
        /* storage stays as it was */
      }
    },
  };
}
