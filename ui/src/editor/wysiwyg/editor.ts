// The WYSIWYG editor: one Milkdown editor per mounted tab, set up by
// `createEditor`, with the Markdown dialect this program writes (sized images
// as an HTML `img` tag, GFM tables and task items, math, "-" bullets, "*"
// emphasis), the formatting actions `editorCommands`, and the document-level
// operations the pane hands to the controller.
import { Editor, defaultValueCtx, editorViewCtx, remarkStringifyOptionsCtx, rootCtx, schemaCtx, serializerCtx } from '@milkdown/kit/core';
import type { Ctx } from '@milkdown/kit/ctx';
import {
  commonmark,
  syncHeadingIdPlugin,
  createCodeBlockCommand,
  imageSchema,
  hrSchema,
  headingSchema,
  paragraphSchema,
  insertHrInputRule,
  insertImageCommand,
  linkSchema,
  toggleEmphasisCommand,
  toggleInlineCodeCommand,
  toggleLinkCommand,
  toggleStrongCommand,
  turnIntoTextCommand,
  wrapInBlockquoteCommand,
  wrapInBulletListCommand,
  wrapInHeadingCommand,
  wrapInOrderedListCommand,
} from '@milkdown/kit/preset/commonmark';
import {
  addColAfterCommand,
  addRowAfterCommand,
  gfm,
  goToNextTableCellCommand,
  goToPrevTableCellCommand,
  setAlignCommand,
  tableCellSchema,
  tableHeaderSchema,
  toggleStrikethroughCommand,
} from '@milkdown/kit/preset/gfm';
import { history, redoCommand as kitRedo, undoCommand as kitUndo } from '@milkdown/kit/plugin/history';
import { listener, listenerCtx } from '@milkdown/kit/plugin/listener';
import { clipboard } from '@milkdown/kit/plugin/clipboard';
import { indent } from '@milkdown/kit/plugin/indent';
import { upload, uploadConfig } from '@milkdown/kit/plugin/upload';
import { $node, $remark, callCommand, type $NodeSchema } from '@milkdown/kit/utils';
import { Fragment, Slice, type Node as PMNode, type Schema } from '@milkdown/kit/prose/model';
import { NodeSelection, Selection, TextSelection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { deleteColumn, deleteRow, deleteTable } from '@milkdown/kit/prose/tables';
import type { Options as StringifyOptions } from 'remark-stringify';
import type { SerializerState } from '@milkdown/kit/transformer';
import { cursorBelow, cursorInto, emptyTable, placeBlock } from './blockInsert';
import { hrInputRule } from './hrRule';
import { imgTagOf, remarkImgHtml } from './imgHtml';
import { math } from './math';
import { programPlugins } from './pluginSlots';
import { taskItemEnterKeymap } from './taskItems';
import { remarkKeepMeaning } from './readTree';
import { EMPTY_LINE, writeInline, writerOptions } from './writeTree';

export { Editor };

export interface CursorLineCol {
  line: number;
  col: number;
}

export interface ImageInfo {
  src: string;
  alt: string;
  width: string | null;
  linkHref: string | null;
}

export interface ImageUpdate {
  src?: string;
  alt?: string;
  width?: string | null;
  linkHref?: string | null;
}

export interface EditorListeners {
  onMarkdown?: (markdown: string) => void;
  onCursor?: (pos: CursorLineCol) => void;
  onTableContext?: (inTable: boolean, table: HTMLElement | null) => void;
}

export interface EditorOptions {
  onImageFile?: (file: File) => Promise<string>;
  onImageError?: (message: string) => void;
  resolveImageDisplay?: (src: string) => Promise<string | null>;
}

/** A bare number gets "px"; any other CSS length stays as written; empty gives null. */
export function cssWidth(value: string | null | undefined): string | null {
  if (value == null) return null;
  const v = String(value).trim();
  if (v === '') return null;
  return /^\d+(\.\d+)?$/.test(v) ? `${v}px` : v;
}

// ---- the sized-image bridge ------------------------------------------------

const remarkImgHtmlPlugin = $remark('remarkImgHtml', () => remarkImgHtml);
const remarkKeepMeaningPlugin = $remark('remarkKeepMeaning', () => remarkKeepMeaning);

const sizedImageSchema = imageSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, width: { default: null } },
    parseDOM: [
      {
        tag: 'img[src]',
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          return {
            src: el.getAttribute('src') || '',
            alt: el.getAttribute('alt') || '',
            title: el.getAttribute('title') || '',
            width: el.getAttribute('data-width') || el.getAttribute('width') || null,
          };
        },
      },
    ],
    toDOM: (node) => {
      const img = document.createElement('img');
      img.setAttribute('src', node.attrs.src as string);
      img.setAttribute('alt', node.attrs.alt as string);
      if (node.attrs.title) img.setAttribute('title', node.attrs.title as string);
      const w = node.attrs.width as string | null;
      if (w) {
        img.setAttribute('data-width', w);
        // Set through the style object: a value that is no CSS length is dropped.
        img.style.width = cssWidth(w) ?? '';
      }
      return img;
    },
    parseMarkdown: {
      match: ({ type }) => type === 'image',
      runner: (state, node, type) => {
        state.addNode(type, {
          src: String(node.url ?? ''),
          alt: (node.alt as string | null) ?? '',
          title: (node.title as string | null) ?? '',
          width: (node.width as string | null | undefined) ?? null,
        });
      },
    },
    toMarkdown: {
      match: (node) => node.type.name === 'image',
      runner: (state, node) => {
        const width = node.attrs.width as string | null;
        if (width) {
          state.addNode(
            'html',
            undefined,
            imgTagOf({ src: node.attrs.src, alt: node.attrs.alt, title: node.attrs.title, width }),
          );
        } else {
          state.addNode('image', undefined, undefined, {
            title: node.attrs.title || null,
            url: node.attrs.src,
            alt: node.attrs.alt,
          });
        }
      },
    },
  };
});

// The kit leaves out a trailing empty paragraph (the typing area). A document
// that is nothing but one empty paragraph is still written as the empty-line
// placeholder, so an emptied document reads back as the same empty paragraph.
const docWithEmptyLine = $node('doc', () => ({
  content: 'block+',
  parseMarkdown: {
    match: ({ type }) => type === 'root',
    runner: (state, node, type) => {
      state.injectRoot(node, type);
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'doc',
    runner: (state, node) => {
      state.openNode('root');
      const only = node.childCount === 1 ? node.child(0) : null;
      if (only && only.type.name === 'paragraph' && only.content.size === 0) {
        state.openNode('paragraph');
        state.addNode('html', undefined, EMPTY_LINE);
        state.closeNode();
        return;
      }
      const last = node.childCount > 0 ? node.child(node.childCount - 1) : null;
      const content =
        last?.type.name === 'paragraph' && last.content.size === 0
          ? node.content.cut(0, node.content.size - last.nodeSize)
          : node.content;
      state.next(content);
    },
  },
}));

type NodeWriter = (state: SerializerState, node: PMNode) => void;

// The node's schema with its Markdown written by `runner` instead.
function writtenBy<T extends string>(schema: $NodeSchema<T>, runner: NodeWriter): $NodeSchema<T> {
  return schema.extendSchema((prev) => (ctx) => {
    const base = prev(ctx);
    return { ...base, toMarkdown: { match: base.toMarkdown.match, runner } };
  });
}

// Paragraphs and headings write their text through `writeInline`, which nests
// marks so that they read back over the same text.
const paragraphWithNestedMarks = writtenBy(paragraphSchema, (state, node) => {
  state.openNode('paragraph');
  if (node.content.size === 0) state.addNode('html', undefined, EMPTY_LINE);
  else writeInline(state, node);
  state.closeNode();
});

const headingWithNestedMarks = writtenBy(headingSchema, (state, node) => {
  state.openNode('heading', undefined, { depth: node.attrs.level });
  writeInline(state, node);
  state.closeNode();
});

// A table cell holding one paragraph writes it as the cell's text, the same way.
function writeCell(state: SerializerState, node: PMNode): void {
  state.openNode('tableCell');
  const only = node.childCount === 1 ? node.child(0) : null;
  if (only?.type.name === 'paragraph') writeInline(state, only);
  else state.next(node.content);
  state.closeNode();
}
const tableCellWithNestedMarks = writtenBy(tableCellSchema, writeCell);
const tableHeaderWithNestedMarks = writtenBy(tableHeaderSchema, writeCell);

// A link ends where its text ends: text typed right after it is plain text.
const linkEndsAtItsText = linkSchema.extendSchema((prev) => (ctx) => ({ ...prev(ctx), inclusive: false }));

// The preset without its heading-id sync (it walks and rewrites the whole
// document after every change, which makes long documents slow to load and
// to type in, and nothing here uses the ids it keeps) and without its rule
// shortcut, which `hrInputRule` replaces.
const commonmarkPreset = commonmark.filter((p) => p !== syncHeadingIdPlugin && p !== insertHrInputRule);

// ---- createEditor ----------------------------------------------------------

/**
 * Builds an editor that is not created yet; the owner calls `create()` and
 * later `destroy()`.
 */
export function createEditor(
  root: HTMLElement,
  markdown: string,
  listeners: EditorListeners = {},
  options: EditorOptions = {},
): Editor {
  const slots = programPlugins();
  let editor = Editor.make().config((ctx) => {
    ctx.set(rootCtx, root);
    ctx.set(defaultValueCtx, markdown);
    ctx.set(remarkStringifyOptionsCtx, writerOptions as StringifyOptions);
    ctx.update(uploadConfig.key, (prev) => ({ ...prev, uploader: makeUploader(options) }));
    wireListeners(ctx, listeners);
  });
  editor = editor
    .use(commonmarkPreset)
    .use(linkEndsAtItsText)
    .use(paragraphWithNestedMarks)
    .use(headingWithNestedMarks)
    .use(hrInputRule)
    .use(docWithEmptyLine)
    .use(remarkImgHtmlPlugin)
    .use(remarkKeepMeaningPlugin)
    .use(sizedImageSchema)
    .use(gfm)
    .use(tableCellWithNestedMarks)
    .use(tableHeaderWithNestedMarks)
    .use(history)
    .use(listener)
    .use(clipboard)
    .use(indent)
    .use(slots.afterIndent)
    .use(math)
    .use(taskItemEnterKeymap)
    .use(upload)
    .use(slots.afterUpload);
  if (options.resolveImageDisplay && slots.imageView) editor = editor.use(slots.imageView(options.resolveImageDisplay));
  return editor;
}

function makeUploader(options: EditorOptions) {
  return async (files: FileList, schema: Schema): Promise<PMNode[]> => {
    const nodes: PMNode[] = [];
    const image = schema.nodes.image;
    for (let i = 0; i < files.length; i++) {
      const file = files.item(i);
      if (!file || !file.type.startsWith('image/')) continue;
      try {
        const src = options.onImageFile ? await options.onImageFile(file) : URL.createObjectURL(file);
        const node = image.createAndFill({ src, alt: file.name });
        if (node) nodes.push(node);
      } catch (e) {
        options.onImageError?.(errorText(e));
      }
    }
    return nodes;
  };
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}

function wireListeners(ctx: Ctx, listeners: EditorListeners): void {
  const manager = ctx.get(listenerCtx);
  if (listeners.onMarkdown) {
    const cb = listeners.onMarkdown;
    manager.markdownUpdated((_ctx, md) => cb(md));
  }
  if (listeners.onCursor || listeners.onTableContext) {
    let frame = 0;
    let latest: Selection | null = null;
    const flush = () => {
      frame = 0;
      const sel = latest;
      if (!sel) return;
      listeners.onCursor?.(cursorLineCol(sel));
      if (listeners.onTableContext) {
        const inTable = selectionInCell(sel);
        listeners.onTableContext(inTable, inTable ? tableElementAt(ctx, sel) : null);
      }
    };
    manager.selectionUpdated((_ctx, sel) => {
      latest = sel;
      if (!frame) frame = requestAnimationFrame(flush);
    });
    manager.destroy(() => {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      latest = null;
    });
  }
}

function selectionInCell(sel: Selection): boolean {
  const $from = sel.$from;
  for (let d = $from.depth; d > 0; d--) {
    const name = $from.node(d).type.name;
    if (name === 'table_cell' || name === 'table_header') return true;
  }
  return false;
}

function tableElementAt(ctx: Ctx, sel: Selection): HTMLElement | null {
  try {
    const view = ctx.get(editorViewCtx);
    const { node } = view.domAtPos(sel.from);
    const el = node.nodeType === 1 ? (node as HTMLElement) : node.parentElement;
    return (el?.closest('table') as HTMLElement | null) ?? null;
  } catch {
    return null;
  }
}

// ---- the cursor as line and column -------------------------------------------

function textblocksBefore(doc: PMNode, pos: number): number {
  let n = 0;
  doc.descendants((node, p) => {
    if (p >= pos) return false;
    if (node.isTextblock) {
      n++;
      return false;
    }
    return true;
  });
  return n;
}

/** Line: 1-based index of the head's textblock among all textblocks; column: 1 + offset in it. */
export function cursorLineCol(selection: Selection): CursorLineCol {
  const $head = selection.$head;
  if ($head.depth === 0) return { line: 1 + textblocksBefore($head.doc, $head.pos), col: 1 };
  if (!$head.parent.isTextblock) return { line: 1, col: 1 };
  return { line: 1 + textblocksBefore($head.doc, $head.before()), col: 1 + $head.parentOffset };
}

// ---- editorCommands --------------------------------------------------------

export function viewOf(editor: Editor): EditorView {
  return editor.ctx.get(editorViewCtx);
}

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
  bulletList: (e: Editor) => void callEditorCommand(e, wrapInBulletListCommand.key),
  orderedList: (e: Editor) => void callEditorCommand(e, wrapInOrderedListCommand.key),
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

// ---- document operations -------------------------------------------------------

export function getMarkdown(editor: Editor): string {
  return editor.action((ctx) => ctx.get(serializerCtx)(ctx.get(editorViewCtx).state.doc));
}

export function listImageSources(editor: Editor): string[] {
  try {
    const seen = new Set<string>();
    viewOf(editor).state.doc.descendants((node) => {
      if (node.type.name === 'image') {
        const src = String(node.attrs.src ?? '');
        if (src) seen.add(src);
      }
      return true;
    });
    return [...seen];
  } catch {
    return [];
  }
}

export function replaceImageSource(editor: Editor, from: string, to: string): number {
  try {
    const view = viewOf(editor);
    const tr = view.state.tr;
    let n = 0;
    view.state.doc.descendants((node, pos) => {
      if (node.type.name === 'image' && node.attrs.src === from) {
        tr.setNodeMarkup(pos, undefined, { ...node.attrs, src: to });
        n++;
      }
      return true;
    });
    if (n > 0) view.dispatch(tr);
    return n;
  } catch {
    return 0;
  }
}

export function imagePosForElement(view: EditorView, element: Element): number {
  const pos = view.posAtDOM(element, 0);
  const node = view.state.doc.nodeAt(pos);
  return node && node.type.name === 'image' ? pos : -1;
}

export function imageSrcForElement(editor: Editor, element: Element): string | null {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return null;
    return (view.state.doc.nodeAt(pos)!.attrs.src as string) || null;
  } catch {
    return null;
  }
}

export function imageInfoForElement(editor: Editor, element: Element): ImageInfo | null {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return null;
    const node = view.state.doc.nodeAt(pos)!;
    const link = node.marks.find((m) => m.type.name === 'link');
    return {
      src: node.attrs.src as string,
      alt: node.attrs.alt as string,
      width: (node.attrs.width as string | null) ?? null,
      linkHref: (link?.attrs.href as string) || null,
    };
  } catch {
    return null;
  }
}

export function updateImageForElement(editor: Editor, element: Element, update: ImageUpdate): boolean {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return false;
    const { state } = view;
    const node = state.doc.nodeAt(pos)!;
    const attrs = { ...node.attrs };
    if ('src' in update && update.src !== undefined) attrs.src = update.src;
    if ('alt' in update && update.alt !== undefined) attrs.alt = update.alt;
    if ('width' in update) attrs.width = update.width ?? null;
    const wasSelected = state.selection instanceof NodeSelection && state.selection.from === pos;
    const tr = state.tr.setNodeMarkup(pos, undefined, attrs);
    const linkType = state.schema.marks.link;
    if ('linkHref' in update && linkType) {
      tr.removeMark(pos, pos + node.nodeSize, linkType);
      if (update.linkHref) tr.addMark(pos, pos + node.nodeSize, linkType.create({ href: update.linkHref }));
    }
    if (wasSelected) tr.setSelection(NodeSelection.create(tr.doc, pos));
    if (tr.docChanged) view.dispatch(tr);
    return true;
  } catch {
    return false;
  }
}

export function selectImageForElement(editor: Editor, element: Element): boolean {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return false;
    const sel = view.state.selection;
    if (!(sel instanceof NodeSelection && sel.from === pos)) {
      view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)));
    }
    return true;
  } catch {
    return false;
  }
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

/** The schema of an editor, for callers that build nodes. */
export function schemaOf(editor: Editor): Schema {
  return editor.ctx.get(schemaCtx);
}
