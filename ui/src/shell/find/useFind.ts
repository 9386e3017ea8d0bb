// The window's find controller over React: created once, its state read as
// a store, the target re-run when the active tab or the mode changes.
import { useEffect, useState } from 'react';
import type { EditorPaneHandle } from '../../editor/pane/emptyHandle';
import { viewOf } from '../../editor/editorActions';
import { findEngine, findFieldWithKeyboard } from '../../editor/pane/findEngine';
import { useStoreSelector } from '../../common/store';
import { createFindController, type FindController, type FindState, type FindTarget } from './findController';

export interface FindDeps {
  /** The active pane's handle (null without an active editor). */
  activeHandle: () => EditorPaneHandle | null;
  /** The source editor's find operations while source mode is on, else null. */
  sourceTarget: () => FindTarget | null;
  sourceMode: () => boolean;
  notice: (text: string) => void;
}

/**
 * A pane as a find target, with the flattened text its search runs over. An
 * edit the pane has not reported yet leaves its old matches in place; each
 * step takes that edit first, which forgets them, so no stale range is ever
 * selected or replaced.
 */
export function paneTarget(h: EditorPaneHandle | null): FindTarget | null {
  if (!h) return null;
  const { editor } = h;
  const engine = findEngine();
  // The engine keeps the flattened text of each document (documents never
  // change in place), so asking again for the same one costs nothing.
  const searchText = () => engine!.flattenDocText(viewOf(editor!).state.doc).text;
  const current =
    <A, R>(op: (a: A) => R) =>
    (a: A) => {
      h.flushMarkdown();
      return op(a);
    };
  return {
    findAll: h.findAll,
    gotoMatch: current(h.gotoMatch),
    replaceCurrent: current(h.replaceCurrent),
    replaceAll: current(h.replaceAll),
    clearFind: h.clearFind,
    searchText: editor && engine ? searchText : undefined,
  };
}

/** While the focus is in a field of the find bar, a search hands it back there afterwards. */
export function holdFindFieldFocus(): () => void {
  const el = findFieldWithKeyboard();
  if (!el) return () => {};
  const { selectionStart, selectionEnd } = el;
  return () => {
    if (document.activeElement === el || !el.isConnected) return;
    el.focus();
    el.setSelectionRange(selectionStart, selectionEnd);
  };
}

const isOpen = (s: FindState) => s.open;

/**
 * The window's find controller and whether its bar is open. The rest of the
 * state is followed by the bar alone (`WindowFindBar`), so typing in it does
 * not draw the window again.
 */
export function useFind(deps: FindDeps, activeId: string | null, sourceMode: boolean): [FindController, boolean] {
  const [controller] = useState(() =>
    createFindController({
      target: () => (deps.sourceMode() ? deps.sourceTarget() : paneTarget(deps.activeHandle())),
      selectedText: () => (deps.sourceMode() ? '' : deps.activeHandle()?.selectedText() ?? ''),
      notice: (t) => deps.notice(t),
      holdFocus: holdFindFieldFocus,
    }),
  );
  const open = useStoreSelector(controller.store, isOpen);
  useEffect(() => {
    controller.targetChanged(`${activeId ?? ''}:${sourceMode ? 'src' : 'doc'}`);
  }, [controller, activeId, sourceMode]);
  useEffect(() => () => controller.dispose(), [controller]);
  return [controller, open];
}
