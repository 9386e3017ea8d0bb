// Tab and Shift+Tab in a table cell move to the next and previous cell; Tab
// in the last cell adds a row and moves into its first cell. The key never
// moves the focus out of the editor from inside a table.
import { commandsCtx } from '@milkdown/kit/core';
import type { Node as PMNode, ResolvedPos } from '@milkdown/kit/prose/model';
import { Plugin, type EditorState, type Selection } from '@milkdown/kit/prose/state';
import { addRowAfterCommand, goToNextTableCellCommand, goToPrevTableCellCommand } from '@milkdown/kit/preset/gfm';
import { $prose } from '@milkdown/kit/utils';
import { isComposingEvent } from './isComposingEvent';
import { isTabKey } from './tabKey';

function isCell(node: PMNode): boolean {
  const name = node.type.name;
  return name === 'table_cell' || name === 'table_header';
}

/** Depth of the nearest cell above `$pos`, or -1. */
function cellDepth($pos: ResolvedPos): number {
  for (let d = $pos.depth; d > 0; d--) if (isCell($pos.node(d))) return d;
  return -1;
}

export function isInTableCell(selection: Selection): boolean {
  return cellDepth(selection.$from) > 0;
}

/** Whether the cell holding the selection's start is the last cell of its table. */
export function isLastTableCell(state: EditorState): boolean {
  const $from = state.selection.$from;
  const depth = cellDepth($from);
  if (depth < 0) return false;
  let tableDepth = depth - 1;
  while (tableDepth > 0 && $from.node(tableDepth).type.name !== 'table') tableDepth--;
  if (tableDepth <= 0) return false;
  const table = $from.node(tableDepth);
  const tableStart = $from.start(tableDepth);
  let last = -1;
  table.descendants((node, pos) => {
    if (!isCell(node)) return true;
    last = tableStart + pos;
    return false;
  });
  return last === $from.before(depth);
}

export const tableTabPlugin = $prose((ctx) => {
  const commands = () => ctx.get(commandsCtx);
  return new Plugin({
    props: {
      handleKeyDown(view, event) {
        if (!isTabKey(event) || event.ctrlKey || event.metaKey || event.altKey || isComposingEvent(event)) return false;
        if (!isInTableCell(view.state.selection)) return false;
        event.preventDefault();
        if (event.shiftKey) return commands().call(goToPrevTableCellCommand.key);
        if (isLastTableCell(view.state)) {
          if (!commands().call(addRowAfterCommand.key)) return false;
          return commands().call(goToNextTableCellCommand.key);
        }
        return commands().call(goToNextTableCellCommand.key);
      },
    },
  });
});
