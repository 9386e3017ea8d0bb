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
  /** The drafts this window wrote for a path, or for anything under it as a
   *  folder, are deleted; the next tick writes them under the tabs' new keys. */
  rekeyDrafts(oldPath: string, newPath: string): void;
}

/**
 * `onRefused(tab)` is told once per document when its draft could not be
 * written (too large, database busy or full); the key stays unwritten so the
 * next tick tries again.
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

  const deleteKey = (key: string): Promise<void> => {
    snapshotContents.delete(key);
    return store.deleteDraft(key).catch(() => undefined);
  };

  function write(tab: Tab, key: string, now: number) {
    const content = tab.content;
    snapshotContents.set(key, content);
    later(() => {
      // A later tick, a deletion or a newer text took the key meanwhile.
      if (snapshotContents.get(key) !== content) return;
      void store
        .saveDraft({ docKey: key, path: tab.path, title: tab.title, content, updatedAt: now })
        .catch(() => false)
        .then((ok) => {
          if (ok) return;
          if (snapshotContents.get(key) === content) snapshotContents.delete(key);
          if (!refusedTold.has(key)) {
            refusedTold.add(key);
            onRefused(tab);
          }
        });
    });
  }

  return {
    snapshotContents,
    tick(tabs, now) {
      for (const tab of tabs) {
        const key = docKeyOf(tab);
        if (isDirty(tab)) {
          if (snapshotContents.get(key) !== tab.content) write(tab, key, now);
        } else if (snapshotContents.has(key)) {
          void deleteKey(key);
        }
      }
    },
    dropIfWritten(key) {
      if (snapshotContents.has(key)) void deleteKey(key);
    },
    drop: deleteKey,
    rekeyDrafts(oldPath, newPath) {
      if (normalizePath(oldPath) === normalizePath(newPath)) return;
      const exact = `path:${normalizePath(oldPath)}`;
      for (const key of [...snapshotContents.keys()]) {
        if (key === exact || key.startsWith(exact + '/')) void deleteKey(key);
      }
    },
  };
}
