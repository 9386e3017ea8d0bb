// The page's browser storage as the persistence adapters use it: the keys
// they own, and JSON reading where unreadable text counts as missing.
export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export const STORAGE_KEYS = {
  recent: 'vantorel:recent',
  ui: 'vantorel:ui',
  lastWorkspace: 'vantorel:lastWorkspace',
  recovery: 'vantorel:recovery',
  windowDocs: 'vt-window-docs',
} as const;

/** The page's local storage, or null where there is none (or it is refused). */
export function pageStorage(): KeyValueStorage | null {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** The parsed JSON of a key; `fallback` when it is missing or does not parse. */
export function readJson<T>(storage: KeyValueStorage, key: string, fallback: T): unknown {
  const text = storage.getItem(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return fallback;
  }
}
