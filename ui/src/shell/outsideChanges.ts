// The watch for outside changes, the answers of the outside-change dialog and
// the clean-up when tabs close. Every 4 s the open files are compared with
// the disk state last seen: a clean tab is reloaded, a dirty one is asked
// about once per change (the questions wait in line), a deleted file is
// reported. The page's own saves are never taken for outside changes.
import type { FileStat } from '../bridge/platform';
import { stampOf, type Documents, type FileStamp } from '../editor/documents';
import { docKeyOf, isDirty, type Tab, type TabsState } from '../editor/tabs';
import type { DraftKeeper } from '../storage/drafts';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import { sameStamp, type OwnWrites } from './ownWrites';
import type { Store } from '../common/store';

export const WATCH_INTERVAL_MS = 4000;

export function deletedNotice(title: string, dirty: boolean): string {
  return `《${title}》已被外部删除${dirty ? '，你编辑的版本仍在，保存将重新创建文件' : ''}`;
}

export function reloadedNotice(title: string): string {
  return `《${title}》已被外部修改，已自动重新加载`;
}

export interface OutsideChangesDeps {
  tabs: Store<TabsState, unknown>;
  modals: Store<ModalsState, ModalsAction>;
  docs: Pick<Documents, 'takePendingText' | 'reloadFromDisk' | 'saveDocument' | 'forgetTab' | 'diskHoldsSeenText'>;
  statFile(path: string): Promise<FileStat>;
  fileStats: Map<string, FileStamp>;
  writes: Pick<OwnWrites, 'isWriting' | 'lastWritten'>;
  /** The changes the user was asked about (`changeMark`), shared with the
   *  saves, which ask too. */
  conflictMarks: Set<string>;
  keeper: Pick<DraftKeeper, 'dropIfWritten'> | null;
  showNotice(text: string): void;
}

export interface OutsideChanges {
  /** One check of every watched tab; a check while one runs does nothing. */
  check(): Promise<void>;
  /** The tabs asked about (the first is shown), autosave leaves them alone. */
  conflictQueue(): string[];
  /** Tab id, ":" and file time of each change the user was asked about. */
  readonly conflictMarks: Set<string>;
  reloadDiskVersion(tabId: string): Promise<void>;
  keepMine(tabId: string): Promise<void>;
  saveMineAs(tabId: string): Promise<void>;
  /** What the window remembers about the tabs that left the tab list goes. */
  forgetClosedTabs(): void;
}

/** One change of a tab's file: tab id, ":" and the file's state. A change is
 *  told apart by its full stamp where there is one: a copy that puts an
 *  earlier modification time back is still a new change. */
export const changeMark = (id: string, st: FileStamp): string => `${id}:${st.stamp ?? st.mtimeMs}`;

/** What made this window ask about each tab last: which check asked and the
 *  states and texts it compared. The dialog carries it (`data-why`), so a
 *  question nobody expected says where it came from. */
export const whyAsked = new Map<string, string>();

const stampText = (st: FileStamp | undefined): string => (st ? (st.stamp ?? `${st.mtimeMs}/${st.size}`) : 'none');

/** One line about a question: who asked, and the states it compared. */
export function askedBecause(who: string, states: Record<string, FileStamp | undefined>, more = ''): string {
  const parts = Object.entries(states).map(([k, v]) => `${k}=${stampText(v)}`);
  return [`${who}:`, ...parts, more].filter(Boolean).join(' ');
}

/** Asks the outside-change question about a tab (after the questions
 *  already waiting; nothing when it is asked about already). The change
 *  seen, when given, counts as asked about: a check that sees it later, also
 *  one under way while the user answers, does not ask again. */
export function askAboutOutsideChange(
  modals: Store<ModalsState, ModalsAction>,
  marks: Set<string>,
  id: string,
  seen?: FileStamp,
  why?: string,
): void {
  if (seen) marks.add(changeMark(id, seen));
  if (why) whyAsked.set(id, why);
  const q = modals.getState().conflict ?? [];
  if (!q.includes(id)) modals.dispatch(openModal('conflict', [...q, id]));
}

export function createOutsideChanges(d: OutsideChangesDeps): OutsideChanges {
  const { tabs, modals, docs, fileStats, writes, conflictMarks } = d;
  let running = false;
  let previous = new Map<string, { path: string | null; title: string }>();

  const conflictQueue = () => modals.getState().conflict ?? [];
  const setQueue = (q: string[]) => modals.dispatch(q.length ? openModal('conflict', q) : closeModal('conflict'));
  const dequeue = (id: string) => setQueue(conflictQueue().filter((x) => x !== id));

  async function checkTab(seen: Tab) {
    const path = seen.path!;
    const stored = fileStats.get(seen.id);
    if (!stored || writes.isWriting(path)) return;
    const st = await d.statFile(path);
    // The tab may have closed, moved or started saving meanwhile; a save that
    // ended meanwhile recorded a newer state than the one just read, which
    // must not be taken for the file's state now.
    const live = tabs.getState().tabs.find((t) => t.id === seen.id);
    if (fileStats.get(seen.id) !== stored || !live || live.path !== path || writes.isWriting(path)) return;
    if (!st.exists) {
      fileStats.delete(seen.id);
      const tab = docs.takePendingText(seen.id) ?? live;
      d.showNotice(deletedNotice(tab.title, isDirty(tab)));
      return;
    }
    const now = stampOf(st);
    if (sameStamp(now, stored)) return;
    if (sameStamp(now, writes.lastWritten(path))) {
      fileStats.set(seen.id, now);
      return;
    }
    // This change of the file is asked about already (a question waiting, or answered).
    const askedAbout = () => conflictQueue().includes(seen.id) || conflictMarks.has(changeMark(seen.id, now));
    const before = docs.takePendingText(seen.id);
    if (!before) return;
    if (isDirty(before) && askedAbout()) return;
    // Only the file's state moved (its times touched, its permissions or
    // links changed) and it still holds the text the tab last read or wrote:
    // nothing changed for the tab, the new state counts as seen.
    const unchanged = await docs.diskHoldsSeenText(before, path);
    // The tab may have been saved, reloaded, moved or closed during the read.
    const tab = docs.takePendingText(seen.id);
    if (!tab || tab.path !== path || fileStats.get(seen.id) !== stored || writes.isWriting(path)) return;
    if (unchanged && tab.savedContent === before.savedContent) {
      fileStats.set(seen.id, now);
      return;
    }
    if (isDirty(tab)) {
      if (askedAbout()) return;
      const why = askedBecause(
        'the check for outside changes',
        { stored, disk: now, lastWritten: writes.lastWritten(path) },
        `the disk's text is ${unchanged ? 'the one last seen, but the tab saved meanwhile' : 'not the one last seen'}`,
      );
      askAboutOutsideChange(modals, conflictMarks, tab.id, now, why);
      return;
    }
    await docs.reloadFromDisk(tab, tab.content);
    if (fileStats.get(seen.id) !== stored) {
      d.showNotice(reloadedNotice(tab.title));
      return;
    }
    // Not reloaded: the tab took an edit meanwhile (the next check asks), or
    // the read failed and was reported; that failure is not repeated every
    // check, the file's state counts as seen.
    const after = docs.takePendingText(seen.id);
    if (after && !isDirty(after) && fileStats.has(seen.id)) fileStats.set(seen.id, now);
  }

  async function check() {
    if (running) return;
    running = true;
    try {
      for (const tab of tabs.getState().tabs) {
        if (!tab.path || !fileStats.has(tab.id)) continue;
        await checkTab(tab);
      }
    } catch {
      /* the remaining tabs wait for the next check */
    } finally {
      running = false;
    }
  }

  const tabById = (id: string) => docs.takePendingText(id);

  return {
    check,
    conflictQueue,
    conflictMarks,
    async reloadDiskVersion(id) {
      dequeue(id);
      const tab = tabById(id);
      if (tab) await docs.reloadFromDisk(tab, undefined, true);
    },
    async keepMine(id) {
      dequeue(id);
      const tab = tabById(id);
      if (!tab?.path) return;
      const st = await d.statFile(tab.path);
      if (st.exists) fileStats.set(id, stampOf(st));
    },
    async saveMineAs(id) {
      const tab = tabById(id);
      if (!tab) {
        dequeue(id);
        return;
      }
      if (await docs.saveDocument(tab, true)) dequeue(id);
    },
    forgetClosedTabs() {
      const current = new Map(tabs.getState().tabs.map((t) => [t.id, { path: t.path, title: t.title }] as const));
      const closed: string[] = [];
      for (const [id, last] of previous) {
        if (current.has(id)) continue;
        closed.push(id);
        fileStats.delete(id);
        whyAsked.delete(id);
        for (const m of [...conflictMarks]) if (m.startsWith(`${id}:`)) conflictMarks.delete(m);
        docs.forgetTab(id);
        d.keeper?.dropIfWritten(docKeyOf({ id, path: last.path }));
      }
      if (closed.length && conflictQueue().some((id) => closed.includes(id))) {
        setQueue(conflictQueue().filter((id) => !closed.includes(id)));
      }
      previous = current;
    },
  };
}
