// The window's dialogs as one state: which of them are open, each with its
// data. A new dialog is a new entry of `ModalData`, of `BLOCKING` and of
// `OVERLAY_ORDER`. A blocking dialog turns the page-wide shortcuts off
// (`modalOpenFlag`) and keeps a newly ready editor from taking the focus.
// Dialogs whose state lives with their feature (the git settings, the batch
// upload's progress) are registered here while they show; the others are
// drawn from their data, some by the window and some by their feature
// (`ModalDrawer`).
import type { ReactNode } from 'react';
import type { ConfirmSpec, PromptSpec } from '../dialogs/specs';
import type { ClosePrompt, PendingConversion } from '../editor/documents';

export interface ModalData {
  about: true;
  shortcuts: true;
  /** Themes, the user's style sheet and the autosave settings. */
  appearance: true;
  quit: true;
  prompt: PromptSpec;
  confirm: ConfirmSpec;
  /** Saving before tabs close. */
  saveChanges: ClosePrompt;
  /** Confirming a save that rewrites a file as UTF-8 or loses bytes. */
  encoding: PendingConversion;
  info: { title: string; message: string };
  error: string;
  /** The drafts of an earlier run are offered (the offer lives with the drafts). */
  recovery: true;
  /** Tabs whose file changed on disk while they had unsaved changes, in the
   *  order found; the first is asked about, the others wait their turn. */
  conflict: string[];
  /** The export dialog of the active tab. */
  exportOpen: true;
  /** The link dialog of the active editor. */
  link: true;
  /** The S3 upload settings (the page's shortcuts stay on while it is open). */
  s3Settings: true;
  /** An image's address and click-through link, for the image element it was opened on. */
  imageLink: { tabId: string; el: Element; src: string; href: string };
  /** An image's display width ("600", "50%" or none). */
  imageSize: { tabId: string; el: Element; width: string | null };
  /** The workspace folder's git settings (their state lives with the git sync). */
  gitSettings: true;
  /** The progress of a batch upload (its state lives with the upload). */
  uploadProgress: true;
}

export type ModalKind = keyof ModalData;

/** How a dialog is drawn from the data it was opened with; `close` closes it. */
export type ModalDrawer<K extends ModalKind> = (data: ModalData[K], close: () => void) => ReactNode;
export type ModalDrawers<K extends ModalKind = ModalKind> = { [P in K]: ModalDrawer<P> };

export type ModalsState = { readonly [K in ModalKind]?: ModalData[K] };

export type ModalsAction =
  | { [K in ModalKind]: { type: 'open'; kind: K; data: ModalData[K] } }[ModalKind]
  | { type: 'close'; kind: ModalKind };

export const BLOCKING: Readonly<Record<ModalKind, boolean>> = {
  about: true,
  shortcuts: true,
  appearance: true,
  quit: true,
  prompt: true,
  confirm: true,
  saveChanges: true,
  encoding: true,
  info: false,
  error: false,
  recovery: true,
  conflict: true,
  exportOpen: true,
  link: true,
  s3Settings: false,
  imageLink: false,
  imageSize: false,
  gitSettings: true,
  uploadProgress: false,
};

/** Where the notice and the editor's context menu stand among the dialogs. */
export type OverlaySlot = 'notice' | 'editorContextMenu';

/** The overlays in drawing order: a later one stacks above an earlier one
 *  (all dialog backdrops share one stacking level). */
export const OVERLAY_ORDER: readonly (ModalKind | OverlaySlot)[] = [
  'gitSettings',
  's3Settings',
  'uploadProgress',
  'appearance',
  'exportOpen',
  'notice',
  'editorContextMenu',
  'recovery',
  'conflict',
  'quit',
  'prompt',
  'confirm',
  'saveChanges',
  'about',
  'shortcuts',
  'link',
  'imageLink',
  'info',
  'imageSize',
  'error',
  'encoding',
];

export const NO_MODALS: ModalsState = {};

export function openModal<K extends ModalKind>(kind: K, data: ModalData[K]): ModalsAction {
  return { type: 'open', kind, data } as ModalsAction;
}

export function closeModal(kind: ModalKind): ModalsAction {
  return { type: 'close', kind };
}

/** Opening a dialog that is open replaces its data (a newer error replaces
 *  the shown one); closing one that is not open changes nothing. */
export function modalsReducer(state: ModalsState, action: ModalsAction): ModalsState {
  if (action.type === 'open') {
    if (state[action.kind] === action.data) return state;
    return { ...state, [action.kind]: action.data };
  }
  if (state[action.kind] === undefined) return state;
  const next = { ...state };
  delete next[action.kind];
  return next;
}

export function modalOpenFlag(state: ModalsState): boolean {
  return (Object.keys(state) as ModalKind[]).some((k) => BLOCKING[k]);
}
