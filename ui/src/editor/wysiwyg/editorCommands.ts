// The formatting actions `editorCommands` and the other edits the menus,
// the shortcuts and the pane run on an editor: blocks inserted at the cursor,
// table commands, undo and redo, and text pasted as plain lines or a link.
import {
  createCodeBlockCommand,
  hrSchema,
  insertImageCommand,
  toggleEmphasisCommand,
  toggleInlineCodeCommand,
  toggleLinkCommand,
  toggleStrongCommand,
  turnIntoTextCommand,
  wrapInBlockquoteCommand,
  wrapInHeadingCommand,
} from '@milkdown/kit/preset/commonmark';
import { wrapInList } from '@milkdown/kit/prose/schema-list';
import {
  addColAfterCommand,
  addRowAfterCommand,
  goToNextTableCellCommand,
  goToPrevTableCellCommand,
  setAlignCommand,
  toggleStrikethroughCommand,
} from '@milkdown/kit/preset/gfm';
import { redoCommand as kitRedo, undoCommand as kitUndo } from '@milkdown/kit/plugin/history';
import { callCommand } from '@milkdown/kit/utils';
import { Fragment, Slice, type Node as PMNode } from '@milkdown/kit/prose/model';
import { Selection, TextSelection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { deleteColumn, deleteRow, deleteTable } from '@milkdown/kit/prose/tables';
import { cursorBelow, cursorInto, emptyTable, placeBlock } from './blockInsert';
import { viewOf, type Editor } from './editorSetup';

/** Runs the kit's command of that key with the payload inside an editor action. */
export function callEditorCommand(editor: Editor, key: Parameters<typeof callCommand>[0], payload?: unknown): boolean {
  return editor.action(callCommand(key as never, payload as never));
}

type PMCommand = (state: EditorState, dispatch?: (tr: Transaction) => void) => boolean;

/** Runs a table-library command on the view's current state with its dispatch. */
export function runTableCommand(editor: Editor, cmd: PMCommand): boolean {
  const view = viewOf(editor);
  return cmd(view.state, view.dispatch);
}

/** Makes a list of the selected lines: each line (paragraph) its own item. */
function wrapLinesInList(editor: Editor, listName: 'bullet_list' | 'ordered_list'): boolean {
  const view = viewOf(editor);
  const type = view.state.schema.nodes[listName];
  return !!type && wrapInList(type)(view.state, view.dispatch);
}

export type Align = 'left' | 'center' | 'right';

export const editorCommands = {
  bold: (e: Editor) => void callEditorCommand(e, toggleStrongCommand.key),
  italic: (e: Editor) => void callEditorCommand(e, toggleEmphasisCommand.key),
  strikethrough: (e: Editor) => void callEditorCommand(e, toggleStrikethroughCommand.key),
  inlineCode: (e: Editor) => void callEditorCommand(e, toggleInlineCodeCommand.key),
  link: (e: Editor, href: string) => void callEditorCommand(e, toggleLinkCommand.key, { href }),
  paragraph: (e: Editor) => void callEditorCommand(e, turnIntoTextCommand.key),
  heading: (e: Editor, level: number) => void callEditorCommand(e, wrapInHeadingCommand.key, level),
  blockquote: (e: Editor) => void callEditorCommand(e, wrapInBlockquoteCommand.key),
  bulletList: (e: Editor) => void wrapLinesInList(e, 'bullet_list'),
  orderedList: (e: Editor) => void wrapLinesInList(e, 'ordered_list'),
  codeBlock: (e: Editor) => void callEditorCommand(e, createCodeBlockCommand.key),
  hr: (e: Editor) => insertHr(e),
  image: (e: Editor, src: string, alt: string) => void callEditorCommand(e, insertImageCommand.key, { src, alt }),
  insertTable: (e: Editor, rows = 3, cols = 3) => insertTable(e, rows, cols),
  addRowAfter: (e: Editor) => void callEditorCommand(e, addRowAfterCommand.key),
  addColAfter: (e: Editor) => void callEditorCommand(e, addColAfterCommand.key),
  setAlign: (e: Editor, align: Align) => setColumnAlign(e, align),
  nextCell: (e: Editor) => void callEditorCommand(e, goToNextTableCellCommand.key),
  prevCell: (e: Editor) => void callEditorCommand(e, goToPrevTableCellCommand.key),
  deleteRow: (e: Editor) => void runTableCommand(e, deleteRow),
  deleteCol: (e: Editor) => void runTableCommand(e, deleteColumn),
  deleteTable: (e: Editor) => void runTableCommand(e, deleteTable),
};

export type EditorCommandName = keyof typeof editorCommands;

/** Sets the alignment of the cursor's column through its header cell, then restores the selection. */
export function setColumnAlign(editor: Editor, align: Align): void {
  const view = viewOf(editor);
  const { state } = view;
  const $from = state.selection.$from;
  let cellPos = -1;
  let rowPos = -1;
  let tablePos = -1;
  for (let d = 1; d <= $from.depth; d++) {
    const name = $from.node(d).type.name;
    if (name === 'table_cell' || name === 'table_header') cellPos = $from.before(d);
    else if (name === 'table_row' || name === 'table_header_row') rowPos = $from.before(d);
    else if (name === 'table') tablePos = $from.before(d);
  }
  if (cellPos < 0 || rowPos < 0 || tablePos < 0) return;
  const row = state.doc.nodeAt(rowPos)!;
  let column = 0;
  row.forEach((_cell, offset) => {
    if (rowPos + 1 + offset < cellPos) column++;
  });
  const table = state.doc.nodeAt(tablePos)!;
  const header = table.firstChild;
  if (!header || column >= header.childCount) return;
  let headerCellPos = tablePos + 2;
  for (let i = 0; i < column; i++) headerCellPos += header.child(i).nodeSize;
  const saved = { from: state.selection.from, to: state.selection.to };
  view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, headerCellPos + 2)));
  callEditorCommand(editor, setAlignCommand.key, align);
  const after = view.state;
  const size = after.doc.content.size;
  const from = Math.min(saved.from, size);
  const to = Math.max(from, Math.min(saved.to, size));
  let sel: Selection;
  try {
    sel = TextSelection.create(after.doc, from, to);
  } catch {
    sel = Selection.near(after.doc.resolve(from));
  }
  view.dispatch(after.tr.setSelection(sel));
}

/**
 * Puts a block at the cursor (see `placeBlock`: on an empty line in its
 * place, at a line's end below the line) with the cursor on a line below it,
 * so that typing goes on after the block and never replaces it.
 */
function insertBlockThenContinue(editor: Editor, node: PMNode): void {
  const view = viewOf(editor);
  const tr = view.state.tr;
  const placed = placeBlock(tr, node);
  if (!placed) return;
  view.dispatch(cursorBelow(tr, placed).scrollIntoView());
  view.focus();
}

export function insertHr(editor: Editor): void {
  insertBlockThenContinue(editor, hrSchema.type(editor.ctx).create());
}

export function insertMermaidBlock(editor: Editor): void {
  const { schema } = viewOf(editor).state;
  const type = schema.nodes.code_block;
  if (!type) return;
  insertBlockThenContinue(editor, type.create({ language: 'mermaid' }, schema.text('graph TD\n  A[开始] --> B[结束]')));
}

export function insertMathBlock(editor: Editor): void {
  const type = viewOf(editor).state.schema.nodes.math_block;
  if (!type) return;
  insertBlockThenContinue(editor, type.create({ value: 'E = mc^2' }));
}

/**
 * A table of `rows` rows (the first the header row) and `cols` columns at
 * the cursor (see `placeBlock`: at the end of a line it goes below the line),
 * the cursor in its first cell.
 */
export function insertTable(editor: Editor, rows = 3, cols = 3): void {
  const view = viewOf(editor);
  const table = emptyTable(view.state.schema, rows, cols);
  if (!table) return;
  const tr = view.state.tr;
  const placed = placeBlock(tr, table);
  if (!placed) return;
  view.dispatch(cursorInto(tr, placed).scrollIntoView());
}


export function undoCommand(editor: Editor): void {
  callEditorCommand(editor, kitUndo.key);
}

export function redoCommand(editor: Editor): void {
  callEditorCommand(editor, kitRedo.key);
}

export function focusEditor(editor: Editor): void {
  viewOf(editor).focus();
}

/** Inserts plain text as paragraphs; no line is read as Markdown. */
export function insertPlainLines(view: EditorView, text: string): boolean {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  const { state } = view;
  const paragraph = state.schema.nodes.paragraph;
  const parentName = state.selection.$from.parent.type.name;
  if (lines.length === 1 || !paragraph || (parentName !== 'paragraph' && parentName !== 'heading')) {
    view.dispatch(state.tr.insertText(lines.join('\n')).scrollIntoView());
    view.focus();
    return true;
  }
  const paras = lines.map((l) => paragraph.create(null, l ? state.schema.text(l) : null));
  view.dispatch(state.tr.replaceSelection(new Slice(Fragment.from(paras), 1, 1)).scrollIntoView());
  view.focus();
  return true;
}

export function pastePlainText(editor: Editor, text: string): boolean {
  if (!text) return false;
  return insertPlainLines(viewOf(editor), text);
}

export function insertLinkedText(editor: Editor, text: string, href: string): boolean {
  if (!text || !href) return false;
  const view = viewOf(editor);
  const link = view.state.schema.marks.link;
  if (!link) return true;
  const tr = view.state.tr;
  tr.setStoredMarks([link.create({ href })]);
  tr.replaceSelectionWith(view.state.schema.text(text, [link.create({ href })]), false);
  tr.setStoredMarks([]);
  view.dispatch(tr.scrollIntoView());
  view.focus();
  return true;
}

export { viewOf };
export { listImageSources, replaceImageSource } from './imageOps';
