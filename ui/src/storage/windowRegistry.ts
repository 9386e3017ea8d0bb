// The cross-window registry: in browser storage shared by every window, each
// window announces the document keys it holds, with the time of its last
// update. A starting window does not offer the drafts a live window holds.
import { readJson, STORAGE_KEYS, type KeyValueStorage } from './browserStorage';

/** A member older (or further in the future, after the clock was set back)
 *  than this is dead. */
export const REGISTRY_LIVE_MS = 45_000;
export const HEARTBEAT_MS = 10_000;

export interface RegistryMember {
  keys: string[];
  ts: number;
}

/** "win-", the page's start time in base 36, "-", and up to six random base-36 characters. */
export function newWindowId(startMs = Date.now(), random = Math.random()): string {
  const text = random.toString(36);
  const dot = text.indexOf('.');
  return `win-${startMs.toString(36)}-${(dot >= 0 ? text.slice(dot + 1) : text).slice(0, 6)}`;
}

export function isLiveMember(member: unknown, now: number): member is RegistryMember {
  if (!member || typeof member !== 'object' || Array.isArray(member)) return false;
  const { keys, ts } = member as Partial<RegistryMember>;
  if (typeof ts !== 'number' || !Number.isFinite(ts)) return false;
  if (!Array.isArray(keys) || !keys.every((k) => typeof k === 'string')) return false;
  return Math.abs(now - ts) <= REGISTRY_LIVE_MS;
}

export interface WindowDocsRegistry {
  update(keys: Iterable<string>): void;
  liveClaimedKeys(): Set<string>;
  dispose(): void;
}

export function createWindowDocsRegistry(
  windowId: string,
  storage: KeyValueStorage | null,
  clock: () => number = Date.now,
): WindowDocsRegistry {
  const read = (): Record<string, unknown> => {
    if (!storage) return {};
    try {
      const v = readJson(storage, STORAGE_KEYS.windowDocs, {});
      return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
    } catch {
      return {};
    }
  };
  const write = (obj: Record<string, unknown>) => {
    if (!storage) return;
    try {
      if (Object.keys(obj).length === 0) storage.removeItem(STORAGE_KEYS.windowDocs);
      else storage.setItem(STORAGE_KEYS.windowDocs, JSON.stringify(obj));
    } catch {
      /* swallowed: the registry is advisory */
    }
  };
  return {
    update(keys) {
      const now = clock();
      const obj = read();
      for (const [id, m] of Object.entries(obj)) if (!isLiveMember(m, now)) delete obj[id];
      obj[windowId] = { keys: [...new Set(keys)], ts: now };
      write(obj);
    },
    liveClaimedKeys() {
      const now = clock();
      const out = new Set<string>();
      for (const [id, m] of Object.entries(read())) {
        if (id === windowId || !isLiveMember(m, now)) continue;
        for (const k of m.keys) out.add(k);
      }
      return out;
    },
    dispose() {
      const obj = read();
      if (!(windowId in obj)) return;
      delete obj[windowId];
      write(obj);
    },
  };
}
