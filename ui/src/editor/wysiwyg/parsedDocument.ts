// Building the editor's document from a syntax tree made by the parse worker.
// The worker does the costly Markdown-to-tree step; here the editor's own tree
// passes run on that tree and it becomes the document, exactly as the editor's
// reader would have made it from the text.
import { ParserReady, editorStateTimerCtx, parserCtx, remarkCtx, schemaCtx, type Editor } from '@milkdown/kit/core';
import { createTimer, type Ctx, type MilkdownPlugin } from '@milkdown/kit/ctx';
import { ParserState, type RemarkParser } from '@milkdown/kit/transformer';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { recordBlockSources, treeHasDefinition } from './blockSource';
import type { MarkdownTree } from './markdownTree';
import { treeParser, type TooComplexReason, type TreeParser } from './parseClient';

/** Shown over a document that opened as read-only plain text. */
export const TOO_COMPLEX_NOTICE = '文档过于复杂，无法在编辑器中显示，已按纯文本只读打开，原文未作任何改动。';

export class DocumentTooComplexError extends Error {
  readonly reason: TooComplexReason;
  constructor(reason: TooComplexReason) {
    super(`document too complex to show (${reason})`);
    this.name = 'DocumentTooComplexError';
    this.reason = reason;
  }
}

/**
 * The document of `text` from its tree, in the editor's schema. The tree must
 * be the worker's parse of exactly this text (the tree passes read the text
 * at the tree's positions); it is changed in place and must not be reused.
 * The text each block was read from is recorded (see blockSource.ts); a text
 * that `continues` the one read last into the same editor (the next piece
 * of a large document) continues its run of blocks.
 */
export function docFromTree(ctx: Ctx, tree: MarkdownTree, text: string, continues = true): PMNode {
  const remark = ctx.get(remarkCtx);
  // A definition is written with "]:"; only a text holding that is walked for one.
  const definitions = text.includes(']:') && treeHasDefinition(tree);
  let passed: MarkdownTree = tree;
  const fromTree = {
    parse: () => tree,
    runSync: (node: MarkdownTree, file: string) => (passed = remark.runSync(node, file) as MarkdownTree),
  } as unknown as RemarkParser;
  const doc = ParserState.create(ctx.get(schemaCtx), fromTree)(text);
  recordBlockSources(ctx, doc, passed, text, continues, definitions);
  return doc;
}

/**
 * A plugin that makes the editor's first document from the tree instead of
 * parsing its default value (which must be `text`) again. Later parses, such
 * as pasted Markdown, go through the editor's reader as usual.
 */
export function preparsedDocument(tree: MarkdownTree, text: string): MilkdownPlugin {
  return (ctx) => {
    const Ready = createTimer('PreparsedDocumentReady');
    ctx.record(Ready);
    ctx.update(editorStateTimerCtx, (timers) => timers.concat(Ready));
    return async () => {
      await ctx.wait(ParserReady);
      const reader = ctx.get(parserCtx);
      let unused: MarkdownTree | null = tree;
      ctx.set(parserCtx, (markdown: string) => {
        if (unused && markdown === text) {
          const t = unused;
          unused = null;
          return docFromTree(ctx, t, text, false);
        }
        return reader(markdown);
      });
      ctx.done(Ready);
      return () => {
        ctx.clearTimer(Ready);
      };
    };
  };
}

/**
 * Creates an editor whose default value is `text`, with the text parsed in
 * the worker. Rejects with `DocumentTooComplexError` when the text cannot be
 * parsed within the budget, and with an `AbortError` when `signal` aborts
 * first; where no worker runs, the editor parses the text itself.
 */
export async function createParsed(
  editor: Editor,
  text: string,
  signal?: AbortSignal,
  parser: TreeParser = treeParser,
): Promise<Editor> {
  const outcome = await parser.parse(text, signal);
  if (outcome.kind === 'cancelled') throw new DOMException('the document is no longer wanted', 'AbortError');
  if (outcome.kind === 'tooComplex') throw new DocumentTooComplexError(outcome.reason);
  if (outcome.kind === 'tree') editor.use(preparsedDocument(outcome.tree, text));
  return editor.create();
}
