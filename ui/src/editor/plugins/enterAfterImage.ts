// Enter with an image selected opens an empty paragraph below the textblock
// that holds the image and leaves the image as it is. It listens in the
// capture phase, ahead of the editor's own Enter handling. Where the
// container cannot take a second paragraph (a table cell holds exactly one)
// it does nothing and the key goes on to the editor.
import { NodeSelection, Plugin, TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { isComposingEvent } from './isComposingEvent';

/** Opens the paragraph; false when the selection is no image or there is no room for it. */
export function openLineAfterImage(view: EditorView): boolean {
  const { state } = view;
  const sel = state.selection;
  if (!(sel instanceof NodeSelection) || sel.node.type.name !== 'image') return false;
  const $pos = sel.$from;
  let depth = $pos.depth;
  while (depth > 0 && !$pos.node(depth).isTextblock) depth--;
  if (depth <= 0) return false;
  const paragraph = state.schema.nodes.paragraph;
  const container = $pos.node(depth - 1);
  const index = $pos.index(depth - 1) + 1;
  if (!paragraph || !container.canReplaceWith(index, index, paragraph)) return false;
  const after = $pos.after(depth);
  const tr = state.tr.insert(after, paragraph.create());
  tr.setSelection(TextSelection.create(tr.doc, after + 1)).scrollIntoView();
  view.dispatch(tr);
  return true;
}

export const enterAfterImagePlugin = $prose(
  () =>
    new Plugin({
      view(view) {
        const onKeyDown = (e: KeyboardEvent) => {
          if (e.key !== 'Enter' || e.shiftKey || e.ctrlKey || e.metaKey || e.altKey || isComposingEvent(e)) return;
          if (!openLineAfterImage(view)) return;
          e.preventDefault();
          e.stopPropagation();
        };
        view.dom.addEventListener('keydown', onKeyDown, true);
        return { destroy: () => view.dom.removeEventListener('keydown', onKeyDown, true) };
      },
    }),
);
