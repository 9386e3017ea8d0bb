// Enter in a task item: the new item starts open, whatever the state of the
// item it was split from. At the start of a non-empty item the new, empty
// item goes above, so the item keeps its own state and the open one is new.
import { listItemSchema } from '@milkdown/kit/preset/commonmark';
import { Plugin, PluginKey, TextSelection } from '@milkdown/kit/prose/state';
import { splitListItem } from '@milkdown/kit/prose/schema-list';
import { $prose } from '@milkdown/kit/utils';

export const taskItemEnterPlugin = $prose((ctx) => {
  return new Plugin({
    key: new PluginKey('vantorel-task-item-enter'),
    props: {
      handleKeyDown(view, event) {
        if (event.key !== 'Enter' || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return false;
        if (event.isComposing || event.keyCode === 229) return false;
        const { state } = view;
        const sel = state.selection;
        if (!(sel instanceof TextSelection) || !sel.$from.sameParent(sel.$to)) return false;
        const $from = sel.$from;
        if ($from.depth < 2 || !$from.parent.isTextblock) return false;
        const item = $from.node(-1);
        const itemType = listItemSchema.type(ctx);
        if (item.type !== itemType || item.attrs.checked == null) return false;
        // An empty line ends the list or splits the outer item: the kit's own Enter.
        if ($from.parent.content.size === 0) return false;
        const open = { ...item.attrs, checked: false };
        const atStart = sel.empty && $from.parentOffset === 0 && $from.index(-1) === 0;
        const split = splitListItem(itemType, atStart ? item.attrs : open);
        return split(state, (tr) => {
          if (atStart) tr.setNodeMarkup($from.before(-1), undefined, open);
          view.dispatch(tr.scrollIntoView());
        });
      },
    },
  });
});
