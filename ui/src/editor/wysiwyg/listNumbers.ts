// Keeps the numbers of ordered list items (their `label`, "3.") current as
// the document changes, and turns a bullet list whose first item is an
// ordered one into an ordered list. Only the lists around and inside the
// ranges a change touched are looked at; in such a list the items from the
// change on are numbered again until one past the change is already right
// (every item after it then is too). Typing in a long document never walks
// it whole.
import type { Node as PMNode, NodeType } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { visitChangedNodes } from './changedRanges';

export const listNumbersKey = new PluginKey('listNumbers');

interface ListTypes {
  ordered: NodeType;
  bullet: NodeType;
  item: NodeType;
}

/** Items of `list` (at `pos`) from index `start` on: numbered from `order`, until one at or past `to` is already right. */
function numberItems(tr: Transaction, types: ListTypes, list: PMNode, pos: number, start: number, order: number, to: number): void {
  let p = pos + 1;
  for (let i = 0; i < start; i++) p += list.child(i).nodeSize;
  for (let i = start; i < list.childCount; i++) {
    const item = list.child(i);
    if (item.type === types.item) {
      const label = `${i + order}.`;
      if (item.attrs.label !== label || item.attrs.listType !== 'ordered') {
        tr.setNodeMarkup(p, undefined, { ...item.attrs, label, listType: 'ordered' });
      } else if (p >= to) {
        return;
      }
    }
    p += item.nodeSize;
  }
}

/** Numbers the list at `pos` where the change [from, to) may have put its numbers wrong. */
function visitList(tr: Transaction, types: ListTypes, node: PMNode, pos: number, from: number, to: number): void {
  if (node.type === types.bullet) {
    const first = node.maybeChild(0);
    if (first?.type !== types.item || first.attrs.listType !== 'ordered') return;
    tr.setNodeMarkup(pos, types.ordered, { spread: true });
    numberItems(tr, types, node, pos, 0, 1, to);
    return;
  }
  if (node.type !== types.ordered) return;
  const order = typeof node.attrs.order === 'number' ? node.attrs.order : 1;
  // A list that starts in the change is numbered from its first item.
  let start = 0;
  if (pos < from) for (let end = pos + 1 + node.child(0).nodeSize; start < node.childCount - 1 && end <= from; end += node.child(++start).nodeSize);
  numberItems(tr, types, node, pos, start, order, to);
}

export function renumberLists(trs: readonly Transaction[], state: EditorState): Transaction | null {
  // As before: not while composing, nor for changes kept out of the history (appended chunks).
  if (!state.selection || !trs.some((tr) => tr.docChanged)) return null;
  if (trs.some((tr) => tr.getMeta('addToHistory') === false || !tr.isGeneric)) return null;
  const { nodes } = state.schema;
  const types: ListTypes = { ordered: nodes.ordered_list, bullet: nodes.bullet_list, item: nodes.list_item };
  if (!types.ordered || !types.bullet || !types.item) return null;
  const doc = state.doc;
  const tr = state.tr;
  const seen = new Set<number>();
  const visit = (node: PMNode, pos: number, from: number, to: number) => {
    if ((node.type === types.ordered || node.type === types.bullet) && !seen.has(pos)) {
      seen.add(pos);
      visitList(tr, types, node, pos, from, to);
    }
  };
  // The lists around each change, then those in it.
  visitChangedNodes(doc, trs, (node, pos, { from, to }) => visit(node, pos, from, to));
  return tr.docChanged ? tr.setMeta('addToHistory', false) : null;
}

export function listNumbersPlugin(): Plugin {
  return new Plugin({
    key: listNumbersKey,
    appendTransaction: (trs, _old, state) => renumberLists(trs, state),
  });
}

/** The numbering as an editor plugin. */
export const listNumbers = $prose(() => listNumbersPlugin());
