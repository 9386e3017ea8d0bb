// The current match of find and replace, drawn in the editor: the find bar
// keeps the keyboard while the writer steps through matches, and an editor
// without the focus shows no selection of its own. The mark follows edits
// and goes when the search is cleared.
import { Plugin, PluginKey, type Transaction } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

/** Class of the current match (see pane.css). */
export const FIND_CURRENT = 'find-current';

const findHighlightKey = new PluginKey<DecorationSet>('paneFindHighlight');

type Meta = { from: number; to: number } | null;

export function findHighlightPlugin(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: findHighlightKey,
    state: {
      init: () => DecorationSet.empty,
      apply: (tr, set) => {
        const meta = tr.getMeta(findHighlightKey) as Meta | undefined;
        if (meta === null) return DecorationSet.empty;
        if (meta) return DecorationSet.create(tr.doc, [Decoration.inline(meta.from, meta.to, { class: FIND_CURRENT })]);
        return tr.docChanged ? set.map(tr.mapping, tr.doc) : set;
      },
    },
    props: { decorations: (state) => findHighlightKey.getState(state) },
  });
}

/** Marks [from, to) as the current match, or clears the mark (null). Not an edit. */
export function showFindMatch(view: EditorView, range: Meta): void {
  const now = findHighlightKey.getState(view.state);
  if (!now || (range === null && now === DecorationSet.empty)) return;
  view.dispatch(markFindMatch(view.state.tr, range).setMeta('addToHistory', false));
}

/** The same mark as part of a transaction that does more (one update of the view instead of two). */
export function markFindMatch<T extends Transaction>(tr: T, range: Meta): T {
  tr.setMeta(findHighlightKey, range);
  return tr;
}

/** Scrolls the nearest `editor-scroll` around the view so that `pos` stands in its middle, unless it is in view. */
export function scrollPosIntoView(view: EditorView, pos: number): void {
  const scroller = view.dom.closest('.editor-scroll');
  if (!(scroller instanceof HTMLElement)) return;
  const c = view.coordsAtPos(pos);
  const port = scroller.getBoundingClientRect();
  if (port.height <= 0) return;
  if (c.top >= port.top && c.bottom <= port.bottom) return;
  scroller.scrollTop += (c.top + c.bottom) / 2 - (port.top + port.height / 2);
}

/** The highlight as an editor plugin, to `use` before the editor is created. */
export const findHighlight = () => $prose(() => findHighlightPlugin());
