// Recovery drafts of one window: the snapshot of every dirty tab written at
// each tick when its text changed, the deletions when a tab goes clean, is
// closed or moves, and the start-up triage of stored drafts.
import { normalizePath } from '../bridge/paths';
import type { RecoveryEntry } from '../bridge/platform';
import { docKeyOf, isDirty, type Tab } from '../editor/tabs';

export const SNAPSHOT_INTERVAL_MS = 6000;

export interface DraftStore {
  /** Resolves false when the draft was not written. Never rejects. */
  saveDraft(entry: RecoveryEntry): Promise<boolean>;
  deleteDraft(docKey: string): Promise<void>;
}

export interface Triage {
  offer: RecoveryEntry[];
  purgeKeys: string[];
}

/** Drafts whose file already holds their exact text are purged; the others
 *  (no path, unreadable file, different text) are offered. */
export function triageDrafts(drafts: RecoveryEntry[], textOf: (path: string) => string | null): Triage {
  const offer: RecoveryEntry[] = [];
  const purgeKeys: string[] = [];
  for (const d of drafts) {
    if (d.path === null || d.path === undefined) {
      offer.push(d);
      continue;
    }
    const text = textOf(d.path);
    if (text !== null && text === d.content) purgeKeys.push(d.docKey);
    else offer.push(d);
  }
  return { offer, purgeKeys };
}

export interface DraftKeeper {
  /** The content of the last draft this window wrote, by document key. */
  readonly snapshotContents: Map<string, string>;
  /** One snapshot tick over the tabs in tab order. */
  tick(tabs: readonly Tab[], now: number): void;
  /** Deletes the draft of a key when this window wrote it. */
  dropIfWritten(docKey: string): void;
  /** Deletes the draft of a key whoever wrote it; resolves when storage
   *  answered (never rejects). */
  drop(docKey: string): Promise<void>;
  /** The user threw this text of the tab away: its draft is deleted, and no
   *  later tick writes it again while the tab still holds exactly this text.
   *  Resolves when storage answered (never rejects). */
  discard(tab: Tab): Promise<void>;
  /** Writes a draft now, after any write of its key still under way;
   *  resolves true when storage took it (never rejects). */
  writeNow(entry: RecoveryEntry): Promise<boolean>;
  /** Writes a draft now and leaves it for the next start: once storage took
   *  it, the window forgets that it wrote it, so that closing the tab deletes
   *  nothing. Resolves true when it was written (never rejects). */
  keep(entry: RecoveryEntry): Promise<boolean>;
  /** The drafts this window wrote for a path, or for anything under it as a
   *  folder, are deleted; the next tick writes them under the tabs' new keys. */
  rekeyDrafts(oldPath: string, newPath: string): void;
}

/**
 * `onRefused(tab)` is told once per document when its draft could not be
 * written (too large, database busy or full); the key stays unwritten so the
 * next tick tries again.
 *
 * Every write and deletion of one key runs after the one before it has been
 * answered: a draft's text and its deletion may travel to storage by
 * different roads, and a write still on its way must never land after the
 * deletion that was meant to end it.
 */
export function createDraftKeeper(
  store: DraftStore,
  onRefused: (tab: Tab) => void,
  /** Runs a draft's write in a task of its own, so that one tick never holds
   *  the page for the hand-over of all its drafts at once. */
  later: (run: () => void) => void = (run) => void setTimeout(run, 0),
): DraftKeeper {
  const snapshotContents = new Map<string, string>();
  const refusedTold = new Set<string>();
  /** Texts the user discarded, by key: not written again while unchanged. */
  const discarded = new Map<string, string>();
  const queues = new Map<string, Promise<unknown>>();

  const startNow = <T>(run: () => Promise<T>): Promise<T> => {
    try {
      return run();
    } catch (e) {
      return Promise.reject(e);
    }
  };

  /** Runs a storage call of a key once the calls before it were answered. */
  function inTurn<T>(key: string, run: () => Promise<T>): Promise<T> {
    const prev = queues.get(key);
    // With nothing of the key under way the call starts at once.
    const mine = prev ? prev.then(run, run) : startNow(run);
    const tail = mine.catch(() => undefined);
    queues.set(key, tail);
    void tail.then(() => {
      if (queues.get(key) === tail) queues.delete(key);
    });
    return mine;
  }

  const deleteKey = (key: string): Promise<void> => {
    snapshotContents.delete(key);
    return inTurn(key, () => store.deleteDraft(key)).catch(() => undefined);
  };

  const entryOf = (tab: Tab, key: string, content: string, now: number): RecoveryEntry => ({
    docKey: key,
    path: tab.path,
    title: tab.title,
    content,
    updatedAt: now,
  });

  function refused(tab: Tab, key: string, content: string) {
    if (snapshotContents.get(key) === content) snapshotContents.delete(key);
    if (!refusedTold.has(key)) {
      refusedTold.add(key);
      onRefused(tab);
    }
  }

  function write(tab: Tab, key: string, now: number) {
    const content = tab.content;
    snapshotContents.set(key, content);
    later(() => {
      void inTurn(key, async () => {
        // A later tick, a deletion or a newer text took the key meanwhile.
        if (snapshotContents.get(key) !== content) return;
        const ok = await store.saveDraft(entryOf(tab, key, content, now)).catch(() => false);
        if (!ok) refused(tab, key, content);
      });
    });
  }

  function writeNow(entry: RecoveryEntry): Promise<boolean> {
    const { docKey: key, content } = entry;
    discarded.delete(key);
    snapshotContents.set(key, content);
    return inTurn(key, async () => {
      const ok = await store.saveDraft(entry).catch(() => false);
      if (!ok && snapshotContents.get(key) === content) snapshotContents.delete(key);
      return ok;
    });
  }

  return {
    snapshotContents,
    tick(tabs, now) {
      for (const tab of tabs) {
        const key = docKeyOf(tab);
        if (isDirty(tab)) {
          if (discarded.has(key)) {
            if (discarded.get(key) === tab.content) continue;
            discarded.delete(key);
          }
          if (snapshotContents.get(key) !== tab.content) write(tab, key, now);
        } else {
          discarded.delete(key);
          if (snapshotContents.has(key)) void deleteKey(key);
        }
      }
    },
    dropIfWritten(key) {
      if (snapshotContents.has(key)) void deleteKey(key);
    },
    drop: deleteKey,
    discard(tab) {
      const key = docKeyOf(tab);
      discarded.set(key, tab.content);
      return deleteKey(key);
    },
    writeNow,
    async keep(entry) {
      const ok = await writeNow(entry);
      if (ok && snapshotContents.get(entry.docKey) === entry.content) snapshotContents.delete(entry.docKey);
      return ok;
    },
    rekeyDrafts(oldPath, newPath) {
      if (normalizePath(oldPath) === normalizePath(newPath)) return;
      const exact = `path:${normalizePath(oldPath)}`;
      for (const key of [...snapshotContents.keys()]) {
        if (key === exact || key.startsWith(exact + '/')) void deleteKey(key);
      }
    },
  };
}
