// The services the window's controller offers to the features that live in
// it (sidebar, find, images, git panel, dialogs of later features): notices,
// the error dialog, preference updates, editor remounting, the file-tree
// refresh signal, the modal-open flag, and the document flows.
import { createContext, useContext } from 'react';
import type { Documents, FileStamp } from '../editor/documents';
import type { ConfirmSpec, PromptSpec } from '../dialogs/specs';
import type { Tab, TabsAction, TabsState } from '../editor/tabs';
import type { UiPreferences } from '../common/preferences';
import type { Store } from '../common/store';

export interface AppServices {
  showNotice(text: string): void;
  showError(text: string | null): void;
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
  remountEditor(tabId: string): void;
  bumpTreeRefresh(): void;
  /** Some blocking dialog is open (page-wide shortcuts are off). */
  modalOpenFlag: boolean;
  prefs: UiPreferences;
  workspaceRoot: string | null;
  refreshSignal: number;
  /** The window's tabs: a feature reads the part it shows with
   *  `useStoreSelector` (the sidebar's outline: `LiveSidebar`). */
  tabs: Store<TabsState, TabsAction>;
  setWorkspaceRoot(path: string | null): void;
  documents: Documents;
  /** The latest record of a tab once its editor has handed over what was
   *  typed last; every flow that reads a tab's text or asks whether it is
   *  dirty (export, print, a new window, ...) calls this first. */
  takePendingText(tabId: string): Tab | null;
  /** The same for every tab of the window: the latest tabs state. */
  takeAllPendingText(): TabsState;
  /** Last known disk state of each open file, by tab id. */
  fileStats: Map<string, FileStamp>;
  /** Opens (or, with null, closes) the text prompt; its caller closes it. */
  setPromptSpec(spec: PromptSpec | null): void;
  /** Opens (or, with null, closes) the confirmation; its caller closes it. */
  setConfirmSpec(spec: ConfirmSpec | null): void;
  destroyWindow(): void;
  /** Moves open tabs and recent entries from a renamed or moved path (and
   *  everything below it) to its new path. */
  retargetOpenTabs(from: string, to: string): void;
}

export const AppServicesContext = createContext<AppServices | null>(null);

export function useAppServices(): AppServices {
  const s = useContext(AppServicesContext);
  if (!s) throw new Error('useAppServices outside the window controller');
  return s;
}
