// The window's recovery drafts: the snapshot timer, the offer of an earlier
// run's drafts at start-up with the RecoveryDialog, restoring a draft, and the
// cross-window registry that keeps a starting window from offering the drafts
// another live window holds.
import { useCallback, useEffect, useState } from 'react';
import { sameSlashPath } from '../bridge/paths';
import { hostInstance, type FileStat, type RecoveryEntry, type TextFile } from '../bridge/platform';
import { stampOf, type Documents, type FileStamp } from '../editor/documents';
import { createFileTab, createTab, docKeyOf, type Tab, type TabsAction, type TabsState } from '../editor/tabs';
import { pageStorage } from '../storage/browserStorage';
import { createDraftKeeper, SNAPSHOT_INTERVAL_MS, triageDrafts, type DraftKeeper } from '../storage/drafts';
import { createWindowDocsRegistry, HEARTBEAT_MS, newWindowId, type WindowDocsRegistry } from '../storage/windowRegistry';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import type { PersistencePort } from '../common/persistencePort';
import { createValueStore, type Store, type ValueStore } from '../common/store';

/** This page's window id (also the owner name of the git lease). */
export const windowId = newWindowId();

/** This page's registry member in the shared browser storage. */
export const windowDocsRegistry: WindowDocsRegistry = createWindowDocsRegistry(windowId, pageStorage(), Date.now, hostInstance());

// The keeper of the mounted controller, for flows outside it (the workspace's
// renames and moves).
let pageKeeper: DraftKeeper | null = null;
let pageSnapshotNow: (() => void) | null = null;

/**
 * A file or a folder was renamed or moved from `oldPath` to `newPath`, and the
 * open tabs already carry their new paths: the drafts this window wrote under
 * the old keys are deleted and the tabs' drafts are written at once under
 * their new keys.
 */
export function rekeyDrafts(oldPath: string, newPath: string): void {
  if (!pageKeeper) return;
  pageKeeper.rekeyDrafts(oldPath, newPath);
  pageSnapshotNow?.();
}

export interface DraftsDeps {
  persistence: PersistencePort | null;
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  docs: Documents;
  readTextFile(path: string): Promise<TextFile>;
  statFile(path: string): Promise<FileStat>;
  fileStats: Map<string, FileStamp>;
  remountEditor(id: string): void;
  focusOnReady(id: string): void;
  /** The window's draft keeper (`useDraftKeeper`); null without storage. */
  keeper: DraftKeeper | null;
  registry?: WindowDocsRegistry;
}

export interface DraftsApi {
  keeper: DraftKeeper | null;
  /** The drafts offered by the RecoveryDialog. */
  offer: ValueStore<RecoveryEntry[]>;
  /** Start-up: offers the drafts of an earlier run. */
  offerStoredDrafts(cancelled: () => boolean): Promise<void>;
  restoreDraft(d: RecoveryEntry): Promise<void>;
  discardDraft(d: RecoveryEntry): void;
  /** "稍后再说": the dialog goes for this page's lifetime; the offer stays claimed. */
  hideOffer(): void;
  /** Deletes the draft of a key (never rejects), forgetting this window's snapshot. */
  deleteDraft(docKey: string): Promise<void>;
  /** Writes a draft now; true when storage took it (never rejects). */
  writeDraft(entry: RecoveryEntry): Promise<boolean>;
  /** Writes the tab's draft now and leaves it for the next start, even once
   *  the tab has closed; true when storage took it (never rejects). */
  keepDraft(tab: Tab): Promise<boolean>;
  /** The user threw the tab's text away: its draft goes and is not written
   *  again while the tab holds that text (never rejects). */
  discardTabDraft(tab: Tab): Promise<void>;
  /** Takes this window's member out of the registry (the window is going). */
  leaveRegistry(): void;
}

export function draftRefusedNotice(title: string): string {
  return `《${title}》的恢复草稿未能留存（文档过大或存储不可用），请尽快保存。`;
}

function claimedKeys(tabs: readonly Tab[], offer: readonly RecoveryEntry[]): string[] {
  return [...new Set([...tabs.map(docKeyOf), ...offer.map((d) => d.docKey)])];
}

function createDrafts(d: DraftsDeps): DraftsApi {
  const { persistence, tabs, modals } = d;
  const registry = d.registry ?? windowDocsRegistry;
  const offer = createValueStore<RecoveryEntry[]>([]);
  let hidden = false;
  const { keeper } = d;

  const showOffer = () => {
    if (!hidden && offer.getState().length > 0) modals.dispatch(openModal('recovery', true));
    else modals.dispatch(closeModal('recovery'));
  };
  const setOffer = (next: RecoveryEntry[]) => {
    offer.dispatch(next);
    showOffer();
  };
  const removeFromOffer = (key: string) => setOffer(offer.getState().filter((x) => x.docKey !== key));

  const deleteDraft = (key: string): Promise<void> => (keeper ? keeper.drop(key) : Promise.resolve());
  const writeDraft = (entry: RecoveryEntry): Promise<boolean> => (keeper ? keeper.writeNow(entry) : Promise.resolve(false));
  const keepDraft = (tab: Tab): Promise<boolean> =>
    keeper
      ? keeper.keep({ docKey: docKeyOf(tab), path: tab.path, title: tab.title, content: tab.content, updatedAt: Date.now() })
      : Promise.resolve(false);
  const discardTabDraft = (tab: Tab): Promise<void> => (keeper ? keeper.discard(tab) : Promise.resolve());

  async function offerStoredDrafts(cancelled: () => boolean) {
    if (!persistence) return;
    const drafts = await persistence.listDrafts().catch(() => [] as RecoveryEntry[]);
    if (drafts.length === 0 || cancelled()) return;
    const texts = new Map<string, string | null>();
    for (const draft of drafts) {
      if (!draft.path || texts.has(draft.path)) continue;
      try {
        texts.set(draft.path, (await d.readTextFile(draft.path)).content);
      } catch {
        texts.set(draft.path, null);
      }
    }
    const { offer: offered, purgeKeys } = triageDrafts(drafts, (p) => texts.get(p) ?? null);
    for (const key of purgeKeys) void deleteDraft(key);
    const claimed = registry.liveClaimedKeys();
    const remaining = offered.filter((x) => !claimed.has(x.docKey));
    if (!cancelled() && remaining.length) setOffer(remaining);
  }

  function finish(draft: RecoveryEntry) {
    removeFromOffer(draft.docKey);
    void deleteDraft(draft.docKey);
  }

  async function restoreDraft(draft: RecoveryEntry) {
    if (draft.path) {
      try {
        const path = draft.path;
        const file = await d.readTextFile(path);
        const record = createFileTab(path, file);
        const existing = tabs.getState().tabs.find((t) => sameSlashPath(t.path, path)) ?? null;
        if (!existing) d.focusOnReady(record.id);
        tabs.dispatch({ type: 'open', tab: record });
        const target = existing ?? record;
        tabs.dispatch({ type: 'updateContent', id: target.id, content: draft.content });
        if (existing) d.remountEditor(existing.id);
        const st = await d.statFile(path);
        if (st.exists) d.fileStats.set(target.id, stampOf(st));
        finish(draft);
        return;
      } catch {
        /* the file cannot be read: restored as an untitled document */
      }
    }
    const tab = createTab({ title: draft.title, content: '' });
    d.focusOnReady(tab.id);
    tabs.dispatch({ type: 'open', tab });
    tabs.dispatch({ type: 'updateContent', id: tab.id, content: draft.content });
    finish(draft);
  }

  return {
    keeper,
    offer,
    offerStoredDrafts,
    restoreDraft,
    discardDraft: finish,
    hideOffer() {
      hidden = true;
      showOffer();
    },
    deleteDraft,
    writeDraft,
    keepDraft,
    discardTabDraft,
    leaveRegistry: () => registry.dispose(),
  };
}

/** The window's draft keeper: the snapshots this window wrote. */
export function useDraftKeeper(persistence: PersistencePort | null, showNotice: (text: string) => void): DraftKeeper | null {
  const [keeper] = useState(() =>
    persistence ? createDraftKeeper(persistence, (tab) => showNotice(draftRefusedNotice(tab.title))) : null,
  );
  return keeper;
}

/** The drafts of the window, created once with the dependencies of the first render. */
export function useDrafts(deps: DraftsDeps): DraftsApi {
  const [api] = useState(() => createDrafts(deps));
  const { tabs, docs } = deps;
  const registry = deps.registry ?? windowDocsRegistry;

  const snapshotNow = useCallback(() => {
    api.keeper?.tick(docs.takeAllPendingText().tabs, Date.now());
  }, [api, docs]);

  // The snapshot timer.
  useEffect(() => {
    if (!api.keeper) return;
    pageKeeper = api.keeper;
    pageSnapshotNow = snapshotNow;
    const t = window.setInterval(snapshotNow, SNAPSHOT_INTERVAL_MS);
    return () => {
      window.clearInterval(t);
      if (pageKeeper === api.keeper) {
        pageKeeper = null;
        pageSnapshotNow = null;
      }
    };
  }, [api, snapshotNow]);

  // The heartbeat: at once, every 10 s, and whenever the claimed keys change.
  useEffect(() => {
    let last = '';
    let keys: string[] = [];
    const recompute = (force: boolean) => {
      keys = claimedKeys(tabs.getState().tabs, api.offer.getState());
      const sorted = [...keys].sort().join('\n');
      if (force || sorted !== last) {
        last = sorted;
        registry.update(keys);
      }
    };
    recompute(true);
    const unTabs = tabs.subscribe(() => recompute(false));
    const unOffer = api.offer.subscribe(() => recompute(false));
    const t = window.setInterval(() => registry.update(keys), HEARTBEAT_MS);
    const onPageHide = () => registry.dispose();
    window.addEventListener('pagehide', onPageHide);
    return () => {
      unTabs();
      unOffer();
      window.clearInterval(t);
      window.removeEventListener('pagehide', onPageHide);
    };
  }, [api, tabs, registry]);

  return api;
}
