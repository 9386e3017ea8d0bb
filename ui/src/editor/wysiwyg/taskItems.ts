// Enter in a task item: the new item starts open, whatever the state of the
// item it was split from. At the start of a non-empty item the new, empty
// item goes above, so the item keeps its own state and the open one is new.
// It sits in the editor's keymap ahead of the kit's own Enter for list items
// (and after the Markdown shortcuts that Enter completes, such as a fence).
import type { Ctx } from '@milkdown/kit/ctx';
import { listItemSchema } from '@milkdown/kit/preset/commonmark';
import { splitListItem } from '@milkdown/kit/prose/schema-list';
import { TextSelection, type Command } from '@milkdown/kit/prose/state';
import { $shortcut } from '@milkdown/kit/utils';

function splitTaskItem(ctx: Ctx): Command {
  return (state, dispatch) => {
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
    return splitListItem(itemType, atStart ? item.attrs : open)(
      state,
      dispatch &&
        ((tr) => {
          if (atStart) tr.setNodeMarkup($from.before(-1), undefined, open);
          dispatch(tr.scrollIntoView());
        }),
    );
  };
}

export const taskItemEnterKeymap = $shortcut((ctx) => ({
  Enter: { key: 'Enter', onRun: () => splitTaskItem(ctx), priority: 60 },
}));
