// Tells the pane, synchronously, that its document was edited: after every
// transaction that changed the document and belongs to the undo history (a
// user edit, a command, find and replace, undo itself). Appended chunks of a
// large document are kept out of the history and are not edits. Nothing is
// serialised and nothing walks the document: the plugin only counts.
import { Plugin, PluginKey, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';

const editCountKey = new PluginKey<number>('paneEditCount');

const isEdit = (tr: Transaction) => tr.docChanged && tr.getMeta('addToHistory') !== false;

/** The number of edits applied since the state was created. */
export function editCount(state: EditorState): number {
  return editCountKey.getState(state) ?? 0;
}

export function editTrackerPlugin(onEdit: () => void): Plugin<number> {
  return new Plugin<number>({
    key: editCountKey,
    state: {
      init: () => 0,
      apply: (tr, n) => (isEdit(tr) ? n + 1 : n),
    },
    // Called once the view shows the new state, so `onEdit` sees the edit.
    view: () => ({
      update: (view, prev) => {
        if (editCount(view.state) !== editCount(prev)) onEdit();
      },
    }),
  });
}

/** The tracker as an editor plugin, to `use` before the editor is created. */
export const editTracker = (onEdit: () => void) => $prose(() => editTrackerPlugin(onEdit));
