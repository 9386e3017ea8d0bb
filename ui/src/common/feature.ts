// What a feature hands the window it is part of: its menu actions and the
// dialogs whose state it keeps itself. The window merges the features once
// (see shell/composition.ts); a feature knows nothing of the others.
import type { ReactNode } from 'react';

/** The dialogs whose state their feature keeps; they join the window's
 *  dialogs state while they show. */
export const FEATURE_DIALOG_KINDS = ['gitSettings', 'uploadProgress'] as const;
export type FeatureDialogKind = (typeof FEATURE_DIALOG_KINDS)[number];
export type FeatureDialogs = Record<FeatureDialogKind, ReactNode>;

/** A feature's part of the window: its actions by menu name, the dialogs it
 *  keeps and draws itself (null while one does not show), and how it draws
 *  the dialogs whose open state is the window's (`drawers`, by dialog kind:
 *  each is given the data the dialog was opened with and its closing). */
export interface Feature<A extends object = object, W extends object = object> {
  actions: A;
  dialogs?: Partial<FeatureDialogs>;
  drawers?: W;
}
