// How the window puts its features together: each feature hook hands in its
// menu actions and the dialogs it keeps itself (`Feature`), and they are
// merged here once, for the menus, the shortcuts and the context menus alike.
// A name that two features both give is a wiring fault, not a choice of the
// later one.
import { FEATURE_DIALOG_KINDS, type Feature, type FeatureDialogs } from '../common/feature';

export { FEATURE_DIALOG_KINDS, type Feature, type FeatureDialogKind, type FeatureDialogs } from '../common/feature';

type Merged<T extends readonly Feature[]> = UnionToIntersection<T[number]['actions']>;
// Each feature's drawers (none for a feature without), intersected feature by
// feature: a union of them first would collapse to its widest member.
type DrawersOf<F> = F extends { drawers?: infer W } ? (unknown extends W ? object : NonNullable<W>) : object;
type MergedDrawers<T extends readonly Feature[]> = (T[number] extends infer F ? (F extends unknown ? (x: DrawersOf<F>) => void : never) : never) extends (
  x: infer I,
) => void
  ? I
  : never;
type UnionToIntersection<U> = (U extends unknown ? (x: U) => void : never) extends (x: infer I) => void ? I : never;

/** The features' actions as one map, their dialogs as one record (a dialog a
 *  feature does not show is null) and their drawers of the window's dialogs
 *  as one map. */
export function composeFeatures<const T extends readonly Feature[]>(
  parts: T,
): { actions: Merged<T>; dialogs: FeatureDialogs; drawers: MergedDrawers<T> } {
  const actions: Record<string, unknown> = {};
  const drawers: Record<string, unknown> = {};
  const dialogs: FeatureDialogs = { gitSettings: null, uploadProgress: null };
  for (const part of parts) {
    for (const [name, action] of Object.entries(part.actions)) {
      if (name in actions) throw new Error(`two features give the action ${name}`);
      actions[name] = action;
    }
    for (const kind of FEATURE_DIALOG_KINDS) {
      const dialog = part.dialogs?.[kind];
      if (dialog == null) continue;
      if (dialogs[kind] != null) throw new Error(`two features draw the dialog ${kind}`);
      dialogs[kind] = dialog;
    }
    for (const [kind, drawer] of Object.entries(part.drawers ?? {})) {
      if (kind in drawers) throw new Error(`two features draw the dialog ${kind}`);
      drawers[kind] = drawer;
    }
  }
  return { actions: actions as Merged<T>, dialogs, drawers: drawers as MergedDrawers<T> };
}
