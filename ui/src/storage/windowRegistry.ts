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
  /** The host process the window ran in (desktop only). */
  host?: string;
}

/** "win-", the page's start time in base 36, "-", and up to six random base-36 characters. */
export function newWindowId(startMs = Date.now(), random = Math.random()): string {
  const text = random.toString(36);
  const dot = text.indexOf('.');
  return `win-${startMs.toString(36)}-${(dot >= 0 ? text.slice(dot + 1) : text).slice(0, 6)}`;
}

/**
 * A member is live while it was updated within the last 45 s. On the desktop
 * every window of the program runs in one host process, so a member written
 * in another process (`host` is not `ownHost`) belongs to a run that has
 * ended, normally or in a crash, and is dead at once.
 */
export function isLiveMember(member: unknown, now: number, ownHost: string | null = null): member is RegistryMember {
  if (!member || typeof member !== 'object' || Array.isArray(member)) return false;
  const { keys, ts, host } = member as Partial<RegistryMember>;
  if (typeof ts !== 'number' || !Number.isFinite(ts)) return false;
  if (!Array.isArray(keys) || !keys.every((k) => typeof k === 'string')) return false;
  if (ownHost !== null && host !== ownHost) return false;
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
  /** The host process of this window (null in the web fallback mode). */
  ownHost: string | null = null,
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
      for (const [id, m] of Object.entries(obj)) if (!isLiveMember(m, now, ownHost)) delete obj[id];
      const member: RegistryMember = { keys: [...new Set(keys)], ts: now };
      if (ownHost !== null) member.host = ownHost;
      obj[windowId] = member;
      write(obj);
    },
    liveClaimedKeys() {
      const now = clock();
      const out = new Set<string>();
      for (const [id, m] of Object.entries(read())) {
        if (id === windowId || !isLiveMember(m, now, ownHost)) continue;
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
