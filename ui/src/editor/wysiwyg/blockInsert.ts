// Putting a block (a formula, a rule, a table) into the document where the
// cursor is, the way a writer expects: it takes the place of an empty line,
// goes below a line when the cursor is at the line's end, above it at its
// start, and splits the line in the middle. Afterwards the cursor goes to a
// text position below the block (so typing never replaces it) or, for blocks
// that hold text themselves, into the block.
import type { Node as PMNode, NodeType, Schema } from '@milkdown/kit/prose/model';
import { AllSelection, NodeSelection, Selection, TextSelection, type Transaction } from '@milkdown/kit/prose/state';

export interface PlacedBlock {
  /** Position right before the inserted block. */
  pos: number;
  /** The text that stood after the cursor now directly follows the block. */
  textFollows: boolean;
}

/**
 * Inserts `node` at the transaction's selection: selected text or a selected
 * node is replaced; selected table cells keep their content and the block
 * goes below the table. Returns where it went, or null when no place around
 * the selection can hold it.
 */
export function placeBlock(tr: Transaction, node: PMNode): PlacedBlock | null {
  const sel = tr.selection;
  if (sel instanceof TextSelection || sel instanceof NodeSelection || sel instanceof AllSelection) {
    if (!sel.empty) tr.deleteSelection();
  } else {
    tr.setSelection(Selection.near(sel.$head));
  }
  const { $from } = tr.selection;
  const type = node.type;
  if ($from.parent.isTextblock && $from.depth > 0) {
    const d = $from.depth;
    const container = $from.node(d - 1);
    const index = $from.index(d - 1);
    const line = $from.parent;
    if (line.content.size === 0 && container.canReplaceWith(index, index + 1, type)) {
      tr.replaceWith($from.before(d), $from.after(d), node);
      return { pos: $from.before(d), textFollows: false };
    }
    if ($from.parentOffset === line.content.size && container.canReplaceWith(index + 1, index + 1, type)) {
      tr.insert($from.after(d), node);
      return { pos: $from.after(d), textFollows: false };
    }
    if ($from.parentOffset === 0 && container.canReplaceWith(index, index, type)) {
      tr.insert($from.before(d), node);
      return { pos: $from.before(d), textFollows: true };
    }
    if (container.canReplaceWith(index + 1, index + 1, type)) {
      tr.split($from.pos);
      tr.insert($from.pos + 1, node);
      return { pos: $from.pos + 1, textFollows: true };
    }
    // The line's own container cannot hold it (a table cell, say): below the
    // nearest ancestor whose container can.
    for (let depth = d - 1; depth >= 1; depth--) {
      const outer = $from.node(depth - 1);
      const at = $from.indexAfter(depth - 1);
      if (outer.canReplaceWith(at, at, type)) {
        tr.insert($from.after(depth), node);
        return { pos: $from.after(depth), textFollows: false };
      }
    }
    return null;
  }
  // A selected block or a gap cursor: after it when that can hold the node.
  const $to = tr.selection.$to;
  for (let depth = $to.depth; depth >= 0; depth--) {
    const parent = $to.node(depth);
    const at = $to.indexAfter(depth);
    if (parent.canReplaceWith(at, at, type)) {
      const pos = depth === $to.depth ? $to.pos : $to.after(depth + 1);
      tr.insert(pos, node);
      return { pos, textFollows: false };
    }
  }
  return null;
}

/**
 * Puts a text cursor below the block at `placed`: at the start of the text
 * that followed the cursor, in an empty paragraph that follows the block, or
 * in a new empty paragraph made right after it.
 */
export function cursorBelow(tr: Transaction, placed: PlacedBlock): Transaction {
  const block = tr.doc.nodeAt(placed.pos);
  if (!block) return tr;
  const after = placed.pos + block.nodeSize;
  const $after = tr.doc.resolve(after);
  const next = $after.nodeAfter;
  if (next && next.isTextblock && (placed.textFollows || next.content.size === 0)) {
    return tr.setSelection(TextSelection.create(tr.doc, after + 1));
  }
  const paragraph = tr.doc.type.schema.nodes.paragraph;
  const container = $after.parent;
  const index = $after.index();
  if (paragraph && container.canReplaceWith(index, index, paragraph)) {
    tr.insert(after, paragraph.create());
    return tr.setSelection(TextSelection.create(tr.doc, after + 1));
  }
  return tr.setSelection(Selection.near($after, 1));
}

/** Puts the cursor at the first text position inside the block at `placed` (a table's first cell). */
export function cursorInto(tr: Transaction, placed: PlacedBlock): Transaction {
  const sel = Selection.findFrom(tr.doc.resolve(placed.pos + 1), 1, true);
  return sel ? tr.setSelection(sel) : tr;
}

/** A table of `rows` rows (the first the header row) and `cols` columns of empty cells. */
export function emptyTable(schema: Schema, rows: number, cols: number): PMNode | null {
  const n = schema.nodes;
  if (!n.table || !n.table_header_row || !n.table_row || !n.table_header || !n.table_cell) return null;
  const cells = (type: NodeType) => Array.from({ length: cols }, () => type.createAndFill()!);
  const list = Array.from({ length: rows }, (_, i) =>
    i === 0 ? n.table_header_row.create(null, cells(n.table_header)) : n.table_row.create(null, cells(n.table_cell)),
  );
  return n.table.create(null, list);
}

/**
 * For a Markdown shortcut typed at the start of a line (its text from `start`
 * to `end`): removes the typed marker and puts `node` where the line was (or
 * above the rest of the line), with the cursor below it.
 */
export function blockFromShortcut(tr: Transaction, start: number, end: number, node: PMNode): Transaction | null {
  tr.delete(start, end);
  tr.setSelection(TextSelection.create(tr.doc, start));
  const placed = placeBlock(tr, node);
  return placed ? cursorBelow(tr, placed) : null;
}
