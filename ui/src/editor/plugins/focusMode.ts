// Focus mode: every top-level block but the one that holds the cursor is
// dimmed (class `focus-dim`). Whether it is on is one flag for the page; the
// pane sets it and asks its editor to recompute. While the cursor stays in
// one block and the changes stay inside it, the dims are only mapped through
// each change; they are built again (one decoration per top-level block)
// when the active block changes, a change reaches outside it, or a refresh
// is asked for.
import { Plugin, PluginKey, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

export interface FocusModeState {
  decorations: DecorationSet;
  activeFrom: number;
  activeTo: number;
}

export const focusModeKey = new PluginKey<FocusModeState>('vantorel-focus');

const DISABLED: FocusModeState = { decorations: DecorationSet.empty, activeFrom: -1, activeTo: -1 };

let focusModeOn = false;

export function setFocusModeEnabled(on: boolean): void {
  focusModeOn = on;
}

/** Makes the editor's focus plugin recompute at once (after the flag changed). */
export function refreshFocusMode(view: EditorView): void {
  view.dispatch(view.state.tr.setMeta(focusModeKey, true));
}

/** The active range: the top-level block holding the selection's start, a selected top-level node, or none. */
function activeRange(state: EditorState): [number, number] {
  const sel = state.selection;
  const $from = sel.$from;
  if ($from.depth === 0) return sel.empty ? [-1, -1] : [sel.from, sel.to];
  return [$from.before(1), $from.after(1)];
}

function dims(state: EditorState, from: number, to: number): DecorationSet {
  const decos: Decoration[] = [];
  state.doc.forEach((node, pos) => {
    const end = pos + node.nodeSize;
    if (pos !== from || end !== to) decos.push(Decoration.node(pos, end, { class: 'focus-dim' }));
  });
  return DecorationSet.create(state.doc, decos);
}

/**
 * The active range mapped through `tr`, or null when a change reached outside
 * the active block's content: a block added, removed or replaced elsewhere
 * (a paste, a replace, the rest of a document arriving) would have no dim of
 * its own after mapping, so then the dims are built again.
 */
function mappedInside(tr: Transaction, from: number, to: number): [number, number] | null {
  if (from < 0) return null;
  for (const map of tr.mapping.maps) {
    let inside = true;
    map.forEach((oldStart, oldEnd) => {
      if (oldStart <= from || oldEnd >= to) inside = false;
    });
    if (!inside) return null;
    from = map.map(from, 1);
    to = map.map(to, -1);
  }
  return [from, to];
}

function next(tr: Transaction, prev: FocusModeState, state: EditorState): FocusModeState {
  if (!focusModeOn) return DISABLED;
  const [from, to] = activeRange(state);
  if (prev !== DISABLED && tr.getMeta(focusModeKey) === undefined) {
    const mapped = tr.docChanged ? mappedInside(tr, prev.activeFrom, prev.activeTo) : [prev.activeFrom, prev.activeTo];
    if (mapped && mapped[0] === from && mapped[1] === to) {
      const decorations = tr.docChanged ? prev.decorations.map(tr.mapping, tr.doc) : prev.decorations;
      return { decorations, activeFrom: from, activeTo: to };
    }
  }
  return { decorations: dims(state, from, to), activeFrom: from, activeTo: to };
}

export const focusModePlugin = $prose(
  () =>
    new Plugin<FocusModeState>({
      key: focusModeKey,
      state: {
        init: () => DISABLED,
        apply: (tr, prev, _old, state) => next(tr, prev, state),
      },
      props: {
        decorations(state) {
          return focusModeKey.getState(state)?.decorations;
        },
      },
    }),
);
