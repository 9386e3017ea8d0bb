// The document flows of a window (opening, saving, closing tabs; documents.ts)
// wired to the controller: the tabs store, the dialogs, the editor area, the
// workspace folder and the per-tab memories (last known disk state).
import { useState } from 'react';
import {
  createDocuments,
  type Documents,
  type DocumentsBridge,
  type FileStamp,
} from '../editor/documents';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import type { TabsAction, TabsState } from '../editor/tabs';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import { askAboutOutsideChange } from './outsideChanges';
import type { Store, ValueStore } from '../common/store';

export interface DocumentFlowsDeps {
  bridge: DocumentsBridge;
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  workspace: ValueStore<string | null>;
  /** The editor area as of the latest render. */
  area: () => EditorAreaApi;
  showError(text: string | null): void;
  showNotice(text: string): void;
  bumpTreeRefresh(): void;
  rememberRecentFile(path: string): void;
  /** Deletes the recovery draft of a document key (never rejects). */
  deleteDraft(docKey: string): void;
}

export interface DocumentFlows {
  docs: Documents;
  fileStats: Map<string, FileStamp>;
  /** The outside changes the user was asked about (outsideChanges.ts). */
  conflictMarks: Set<string>;
  /** Deletes the recovery draft of a document key (never rejects). */
  deleteDraft(docKey: string): void;
}

function createFlows(d: DocumentFlowsDeps): DocumentFlows {
  const fileStats = new Map<string, FileStamp>();
  const conflictMarks = new Set<string>();
  const { deleteDraft } = d;
  const docs = createDocuments({
    bridge: d.bridge,
    tabs: d.tabs.getState,
    dispatch: d.tabs.dispatch,
    workspaceRoot: d.workspace.getState,
    showError: d.showError,
    showNotice: d.showNotice,
    bumpTreeRefresh: d.bumpTreeRefresh,
    remountEditor: (id) => d.area().remountEditor(id),
    flushEditor: (id) => d.area().takePendingText(id),
    rememberRecentFile: d.rememberRecentFile,
    setFileStat: (id, st) => {
      if (st) fileStats.set(id, st);
      else fileStats.delete(id);
    },
    fileStat: (id) => fileStats.get(id),
    focusOnReady: (id) => d.area().focusOnReady(id),
    leaveSourceMode: () => d.area().setSourceMode(false),
    setPendingConversion: (p) => d.modals.dispatch(p ? openModal('encoding', p) : closeModal('encoding')),
    pendingConversion: () => d.modals.getState().encoding ?? null,
    setClosePrompt: (p) => d.modals.dispatch(p ? openModal('saveChanges', p) : closeModal('saveChanges')),
    askAboutOutsideChange: (id, seen, why) => askAboutOutsideChange(d.modals, conflictMarks, id, seen, why),
    deleteDraft,
  });
  return { docs, fileStats, conflictMarks, deleteDraft };
}

/** The flows are created once per window, with the dependencies of the first
 *  render. What the window remembers about a tab goes with it when it closes
 *  (`useForgetClosedTabs`). */
export function useDocumentFlows(deps: DocumentFlowsDeps): DocumentFlows {
  const [flows] = useState(() => createFlows(deps));
  return flows;
}
