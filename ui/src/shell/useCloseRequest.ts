// The window's close request and the answers of the quit question: every
// dirty tab is kept as a draft first (closeRequest.ts decides), then the
// window goes, stays with a message, or asks about the documents with a path.
import { useCallback, useEffect } from 'react';
import type { Documents } from '../editor/documents';
import { docKeyOf, isDirty, type TabsAction, type TabsState } from '../editor/tabs';
import { decideClose } from './closeRequest';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import type { PersistencePort } from './persistencePort';
import type { Store } from './store';
import { shellWindow } from './windowShell';

export interface CloseRequestDeps {
  desktop: boolean;
  persistence: PersistencePort | null;
  docs: Documents;
  deleteDraft(docKey: string): void;
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  showError(text: string | null): void;
}

export interface CloseRequestApi {
  /** Destroys the window without a further close request. */
  destroyWindow(): void;
  saveAndQuit(): Promise<void>;
  discardAndQuit(): void;
}

export function destroyWindow(): void {
  shellWindow()
    ?.destroy()
    .catch(() => undefined);
}

export function useCloseRequest(d: CloseRequestDeps): CloseRequestApi {
  const { desktop, persistence, docs, deleteDraft, tabs, modals, showError } = d;

  const onCloseRequested = useCallback(async () => {
    if (modals.getState().quit) return;
    // What was typed last is part of the drafts and of the question.
    const decision = await decideClose(
      docs.takeAllPendingText().tabs,
      persistence ? (e) => persistence.saveDraft(e) : null,
      Date.now(),
    );
    if (decision.kind === 'keep') showError(decision.message);
    else if (decision.kind === 'ask') modals.dispatch(openModal('quit', true));
    else destroyWindow();
  }, [persistence, showError, docs, modals]);

  useEffect(() => {
    const w = shellWindow();
    if (!desktop || !w) return;
    return w.onCloseRequested(() => void onCloseRequested());
  }, [desktop, onCloseRequested]);

  const saveAndQuit = useCallback(async () => {
    for (const id of tabs.getState().tabs.map((t) => t.id)) {
      const t = docs.takePendingText(id);
      if (!t || !t.path || !isDirty(t)) continue;
      const ok = await docs.saveDocument(t, false);
      if (!ok) {
        modals.dispatch(closeModal('quit'));
        return;
      }
    }
    destroyWindow();
  }, [docs, tabs, modals]);

  const discardAndQuit = useCallback(() => {
    for (const t of docs.takeAllPendingText().tabs) if (t.path && isDirty(t)) deleteDraft(docKeyOf(t));
    destroyWindow();
  }, [docs, deleteDraft]);

  return { destroyWindow, saveAndQuit, discardAndQuit };
}
