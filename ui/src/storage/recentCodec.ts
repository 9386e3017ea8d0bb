// The browser-storage recent list: newest first, entries {path, name}; plain
// path strings from older data are accepted on reading.
import { samePath } from '../bridge/paths';
import { readJson, STORAGE_KEYS, type KeyValueStorage } from './browserStorage';

export interface RecentEntry {
  path: string;
  name: string;
}

export const BROWSER_RECENT_KEEP = 10;

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

export function readStoredRecentList(storage: KeyValueStorage): RecentEntry[] {
  const raw = readJson(storage, STORAGE_KEYS.recent, []);
  if (!Array.isArray(raw)) return [];
  const out: RecentEntry[] = [];
  for (const e of raw) {
    if (typeof e === 'string') out.push({ path: e, name: lastSegment(e) });
    else if (e && typeof e === 'object' && typeof (e as RecentEntry).path === 'string') out.push(e as RecentEntry);
  }
  return out;
}

/** The paths of the browser list (the controller's initial recent list). */
export function loadRecentFromBrowserStorage(storage: KeyValueStorage | null): string[] {
  if (!storage) return [];
  try {
    return readStoredRecentList(storage).map((e) => e.path);
  } catch {
    return [];
  }
}

export function addToStoredRecentList(storage: KeyValueStorage, path: string, name: string): void {
  const list = readStoredRecentList(storage).filter((e) => !samePath(e.path, path));
  const next = [{ path, name }, ...list].slice(0, BROWSER_RECENT_KEEP);
  storage.setItem(STORAGE_KEYS.recent, JSON.stringify(next));
}

export function removeFromStoredRecentList(storage: KeyValueStorage, path: string): void {
  const next = readStoredRecentList(storage).filter((e) => !samePath(e.path, path));
  storage.setItem(STORAGE_KEYS.recent, JSON.stringify(next));
}
