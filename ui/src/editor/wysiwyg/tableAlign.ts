// Keeps the alignment of a table's body cells equal to that of the header
// cell of their column, as the document changes. Only the rows a change
// touched are looked at, or every row of a table whose header row it
// touched: typing in a table of thousands of rows costs the row typed in.
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { visitChangedNodes } from './changedRanges';

export const tableAlignKey = new PluginKey('tableAlign');

export function alignTableCells(trs: readonly Transaction[], state: EditorState): Transaction | null {
  if (!trs.some((tr) => tr.docChanged)) return null;
  const doc = state.doc;
  let tr: Transaction | null = null;
  const seen = new Set<number>();

  /** Aligns the body cells of the rows of `table` (at `pos`) that overlap [from, to], or of all rows. */
  const alignRows = (table: PMNode, pos: number, from: number, to: number, all: boolean) => {
    const header = table.firstChild;
    if (!header) return;
    const overlaps = (start: number, end: number) => (start < to && end > from) || (from === to && start <= from && from <= end);
    // A change in the header row can change the alignment of every column.
    if (!all && overlaps(pos + 1, pos + 1 + header.nodeSize)) all = true;
    let p = pos + 1;
    for (let r = 0; r < table.childCount; r++) {
      const row = table.child(r);
      const end = p + row.nodeSize;
      if (r > 0 && (all || overlaps(p, end))) {
        let c = p + 1;
        row.forEach((cell, _o, i) => {
          const align = header.maybeChild(i)?.attrs.alignment as unknown;
          if (cell.type.name === 'table_cell' && align !== undefined && cell.attrs.alignment !== align) {
            tr ??= state.tr;
            tr.setNodeMarkup(c, undefined, { ...cell.attrs, alignment: align });
          }
          c += cell.nodeSize;
        });
      }
      if (!all && p >= to) break;
      p = end;
    }
  };
  const visit = (node: PMNode, pos: number, from: number, to: number) => {
    if (node.type.name !== 'table' || seen.has(pos)) return;
    seen.add(pos);
    alignRows(node, pos, from, to, pos >= from);
  };

  visitChangedNodes(doc, trs, (node, pos, { from, to }) => {
    if (node.type.name !== 'table') return true;
    visit(node, pos, from, to);
    // Tables do not nest.
    return false;
  });
  return tr;
}

export function tableAlignPlugin(): Plugin {
  return new Plugin({
    key: tableAlignKey,
    appendTransaction: (trs, _old, state) => alignTableCells(trs, state),
  });
}

/** The alignment keeper as an editor plugin. */
export const tableAlign = $prose(() => tableAlignPlugin());
