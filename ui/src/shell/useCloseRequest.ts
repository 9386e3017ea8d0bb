// The window's close request and the answers of the quit question: every
// dirty tab is kept as a draft first (closeRequest.ts decides), then the
// window goes, stays with a message, or asks about the documents with a path.
// A window that goes takes its member out of the cross-window registry first,
// so that the drafts it held are offered at once to the next start.
import { useCallback, useEffect } from 'react';
import type { Documents } from '../editor/documents';
import type { RecoveryEntry } from '../bridge/platform';
import { type Tab, type TabsAction, type TabsState } from '../editor/tabs';
import { askedAtQuit, decideClose } from './closeRequest';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import type { PersistencePort } from '../common/persistencePort';
import type { Store } from '../common/store';
import { destroyCurrentWindow } from './documentWindows';
import { shellWindow } from './windowShell';

export interface CloseRequestDeps {
  desktop: boolean;
  persistence: PersistencePort | null;
  docs: Documents;
  /** Writes a draft now; true when storage took it (never rejects). */
  writeDraft(entry: RecoveryEntry): Promise<boolean>;
  /** The user threw the tab's text away: its draft goes and is not written
   *  again while the tab holds that text; resolves when storage answered
   *  (never rejects). */
  discardTabDraft(tab: Tab): Promise<void>;
  /** Takes this window out of the cross-window registry. */
  leaveRegistry(): void;
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  showError(text: string | null): void;
}

export interface CloseRequestApi {
  /** Destroys the window without a further close request. */
  destroyWindow(): void;
  saveAndQuit(): Promise<void>;
  discardAndQuit(): Promise<void>;
}

export function useCloseRequest(d: CloseRequestDeps): CloseRequestApi {
  const { desktop, persistence, docs, writeDraft, discardTabDraft, leaveRegistry, tabs, modals, showError } = d;

  const destroyWindow = useCallback(() => {
    leaveRegistry();
    destroyCurrentWindow();
  }, [leaveRegistry]);

  const onCloseRequested = useCallback(async () => {
    if (modals.getState().quit) return;
    for (;;) {
      // What was typed last is part of the drafts and of the question.
      const decision = await decideClose(
        docs.takeAllPendingText().tabs,
        persistence ? writeDraft : null,
        Date.now(),
      );
      if (decision.kind === 'keep') return showError(decision.message);
      if (decision.kind === 'destroy') return destroyWindow();
      // The question names the documents unsaved when it shows. Writing the
      // drafts took a while, and a save (autosave, or one the user started)
      // may have ended meanwhile: with nothing left to ask about, the tabs
      // as they are now are decided on again.
      if (askedAtQuit(tabs.getState().tabs).length > 0) return void modals.dispatch(openModal('quit', true));
    }
  }, [persistence, writeDraft, showError, docs, tabs, modals, destroyWindow]);

  useEffect(() => {
    const w = shellWindow();
    if (!desktop || !w) return;
    return w.onCloseRequested(() => void onCloseRequested());
  }, [desktop, onCloseRequested]);

  const saveAndQuit = useCallback(async () => {
    for (const id of tabs.getState().tabs.map((t) => t.id)) {
      const t = docs.takePendingText(id);
      if (!t || askedAtQuit([t]).length === 0) continue;
      const ok = await docs.saveDocument(t, false);
      if (!ok) {
        modals.dispatch(closeModal('quit'));
        return;
      }
    }
    destroyWindow();
  }, [docs, tabs, modals, destroyWindow]);

  // The deletions are waited for (they never reject), so that a text the user
  // discarded is not offered again at the next start; a snapshot that comes
  // due meanwhile does not write the discarded texts again.
  const discardAndQuit = useCallback(async () => {
    const discarded = askedAtQuit(docs.takeAllPendingText().tabs);
    await Promise.all(discarded.map((t) => discardTabDraft(t).catch(() => undefined)));
    destroyWindow();
  }, [docs, discardTabDraft, destroyWindow]);

  return { destroyWindow, saveAndQuit, discardAndQuit };
}
