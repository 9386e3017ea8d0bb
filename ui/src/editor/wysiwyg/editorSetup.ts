// The WYSIWYG editor: one Milkdown editor per mounted tab, set up by
// `createEditor` with the schema of editorSchema.ts and the Markdown dialect
// this program writes ("-" bullets, "*" emphasis, GFM tables and task items,
// math), and the listeners the pane gives it.
import { Editor, defaultValueCtx, editorViewCtx, remarkStringifyOptionsCtx, rootCtx, schemaCtx } from '@milkdown/kit/core';
import type { Ctx } from '@milkdown/kit/ctx';
import { gfm } from '@milkdown/kit/preset/gfm';
import { history } from '@milkdown/kit/plugin/history';
import { listener, listenerCtx } from '@milkdown/kit/plugin/listener';
import { clipboard } from '@milkdown/kit/plugin/clipboard';
import { indent } from '@milkdown/kit/plugin/indent';
import { upload, uploadConfig } from '@milkdown/kit/plugin/upload';
import type { Node as PMNode, Schema } from '@milkdown/kit/prose/model';
import type { Selection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import type { Options as StringifyOptions } from 'remark-stringify';
import { syncListOrderPlugin } from '@milkdown/kit/preset/commonmark';
import { keepTableAlignPlugin } from '@milkdown/kit/preset/gfm';
import { hrEnterKeymap, hrInputRule, hrRuleJustTyped } from './hrRule';
import { math } from './math';
import { formulaViews } from './formulaView';
import { programPlugins } from './pluginSlots';
import { taskItemEnterKeymap } from './taskItems';
import { listNumbers } from './listNumbers';
import { tableAlign } from './tableAlign';
import { writerOptions } from './writeTree';
import {
  commonmarkPreset,
  docWithEmptyLine,
  headingWithNestedMarks,
  linkEndsAtItsText,
  listItemTightByDefault,
  paragraphWithNestedMarks,
  remarkImgHtmlPlugin,
  remarkKeepMeaningPlugin,
  sizedImageSchema,
  tableCellWithNestedMarks,
  tableHeaderWithNestedMarks,
} from './editorSchema';

export { Editor };

export interface CursorLineCol {
  line: number;
  col: number;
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
    // The kit's own list numbering walks the whole document on every change;
    // ours looks at the changed ranges only.
    .use(commonmarkPreset.filter((p) => p !== syncListOrderPlugin))
    .use(listNumbers)
    .use(linkEndsAtItsText)
    .use(paragraphWithNestedMarks)
    .use(headingWithNestedMarks)
    .use(hrInputRule)
    .use(hrRuleJustTyped)
    .use(hrEnterKeymap)
    .use(docWithEmptyLine)
    .use(remarkImgHtmlPlugin)
    .use(remarkKeepMeaningPlugin)
    .use(sizedImageSchema)
    // Likewise the kit's table alignment checks every cell of a table on
    // every change in it; ours checks the rows that changed.
    .use(gfm.filter((p) => p !== keepTableAlignPlugin))
    .use(tableAlign)
    .use(listItemTightByDefault)
    .use(tableCellWithNestedMarks)
    .use(tableHeaderWithNestedMarks)
    .use(history)
    .use(listener)
    .use(clipboard)
    .use(indent)
    .use(slots.afterIndent)
    .use(math)
    .use(formulaViews)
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
  // The kit's plugins made once for the page keep the context of the editor
  // made last, and with it this manager, even after that editor is destroyed:
  // the manager (and through these listeners its pane with its document) goes
  // with the editor.
  manager.destroy(() => {
    if (ctx.isInjected(listenerCtx)) ctx.remove(listenerCtx);
  });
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

// Textblocks inside a node (not counting ones nested in textblocks), kept by
// node: a cursor move counts the blocks before it without walking them again.
const textblockCounts = new WeakMap<PMNode, number>();

function textblocksIn(node: PMNode): number {
  if (node.isTextblock) return 1;
  let n = textblockCounts.get(node);
  if (n === undefined) {
    let sum = 0;
    node.forEach((child) => void (sum += textblocksIn(child)));
    textblockCounts.set(node, (n = sum));
  }
  return n;
}

/** Textblocks that start before `pos` among the children of `parent`, whose content starts at `start`. */
function textblocksBefore(parent: PMNode, start: number, pos: number): number {
  let n = 0;
  let p = start;
  for (let i = 0; i < parent.childCount && p < pos; i++) {
    const child = parent.child(i);
    if (child.isTextblock) n++;
    else if (p + child.nodeSize <= pos) n += textblocksIn(child);
    else n += textblocksBefore(child, p + 1, pos);
    p += child.nodeSize;
  }
  return n;
}

/** Line: 1-based index of the head's textblock among all textblocks; column: 1 + offset in it. */
export function cursorLineCol(selection: Selection): CursorLineCol {
  const $head = selection.$head;
  if ($head.depth === 0) return { line: 1 + textblocksBefore($head.doc, 0, $head.pos), col: 1 };
  if (!$head.parent.isTextblock) return { line: 1, col: 1 };
  return { line: 1 + textblocksBefore($head.doc, 0, $head.before()), col: 1 + $head.parentOffset };
}

export function viewOf(editor: Editor): EditorView {
  return editor.ctx.get(editorViewCtx);
}


/** The schema of an editor, for callers that build nodes. */
export function schemaOf(editor: Editor): Schema {
  return editor.ctx.get(schemaCtx);
}
