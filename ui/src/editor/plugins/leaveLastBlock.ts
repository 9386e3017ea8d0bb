// A way out of a code block or a table that ends the document: ArrowDown on
// the block's last line (a code block's last line, a table's last row) puts
// the cursor on a new paragraph below it, and Enter on an empty last line of
// a code block does the same with that empty line taken away. Anywhere else
// the keys keep their usual work (the cursor moves to what follows).
// It listens in the capture phase, ahead of the editor's own key handling.
import type { ResolvedPos } from '@milkdown/kit/prose/model';
import { Plugin, Selection, TextSelection, type EditorState } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { isComposingEvent } from './isComposingEvent';

/** Depth of the nearest ancestor of `$pos` named `name`, or -1. */
function depthOf($pos: ResolvedPos, name: string): number {
  for (let d = $pos.depth; d > 0; d--) if ($pos.node(d).type.name === name) return d;
  return -1;
}

/** Whether nothing the cursor could stand in follows the position `after`. */
function nothingFollows(state: EditorState, after: number): boolean {
  return Selection.findFrom(state.doc.resolve(after), 1, true) === null;
}

/** Adds an empty paragraph at the end of the document (after deleting `from`..`to`) and puts the cursor in it. */
function openParagraphAtEnd(view: EditorView, from = 0, to = 0): boolean {
  const paragraph = view.state.schema.nodes.paragraph;
  if (!paragraph) return false;
  const tr = view.state.tr;
  if (to > from) tr.delete(from, to);
  const end = tr.doc.content.size;
  if (!tr.doc.canReplaceWith(tr.doc.childCount, tr.doc.childCount, paragraph)) return false;
  tr.insert(end, paragraph.create());
  tr.setSelection(TextSelection.create(tr.doc, end + 1)).scrollIntoView();
  view.dispatch(tr);
  return true;
}

/**
 * ArrowDown: leaves the code block or table that ends the document when the
 * cursor is on its last line. `onLastLine` says whether the cursor stands on
 * the last line of its textblock as drawn (the view knows about wrapping).
 */
export function leaveDownward(view: EditorView, onLastLine: () => boolean): boolean {
  const { state } = view;
  const sel = state.selection;
  if (!sel.empty) return false;
  const $from = sel.$from;
  const code = $from.parent.type.name === 'code_block' ? $from.depth : -1;
  const table = code < 0 ? depthOf($from, 'table') : -1;
  if (code < 0 && table < 0) return false;
  if (code >= 0) {
    if (!nothingFollows(state, $from.after(code))) return false;
    // The last line of the text, and of that line the last drawn row.
    if ($from.parent.textContent.slice($from.parentOffset).includes('\n')) return false;
  } else {
    if (!nothingFollows(state, $from.after(table))) return false;
    const row = depthOf($from, 'table_row');
    if (row < 0 || $from.index(table) !== $from.node(table).childCount - 1) return false;
    // Nothing below in the cell either (a cell may hold more than one line).
    const cell = row + 1;
    if (cell <= $from.depth && !nothingFollowsInside($from, cell)) return false;
  }
  if (!onLastLine()) return false;
  return openParagraphAtEnd(view);
}

/** Whether the cursor's textblock is the last one inside the ancestor at `depth`. */
function nothingFollowsInside($from: ResolvedPos, depth: number): boolean {
  for (let d = $from.depth - 1; d >= depth; d--) if ($from.index(d) !== $from.node(d).childCount - 1) return false;
  return true;
}

/** Enter on the empty last line of a code block that ends the document: the line goes, a paragraph opens below. */
export function leaveOnEnter(view: EditorView): boolean {
  const { state } = view;
  const sel = state.selection;
  if (!sel.empty) return false;
  const $from = sel.$from;
  if ($from.parent.type.name !== 'code_block') return false;
  const text = $from.parent.textContent;
  if ($from.parentOffset !== text.length || !text.endsWith('\n')) return false;
  if (!nothingFollows(state, $from.after())) return false;
  return openParagraphAtEnd(view, $from.pos - 1, $from.pos);
}

export const leaveLastBlockPlugin = $prose(
  () =>
    new Plugin({
      view(view) {
        const onKeyDown = (e: KeyboardEvent) => {
          if (e.shiftKey || e.ctrlKey || e.metaKey || e.altKey || isComposingEvent(e)) return;
          let done = false;
          if (e.key === 'ArrowDown') done = leaveDownward(view, () => view.endOfTextblock('down'));
          else if (e.key === 'Enter') done = leaveOnEnter(view);
          if (!done) return;
          e.preventDefault();
          e.stopPropagation();
        };
        view.dom.addEventListener('keydown', onKeyDown, true);
        return { destroy: () => view.dom.removeEventListener('keydown', onKeyDown, true) };
      },
    }),
);
