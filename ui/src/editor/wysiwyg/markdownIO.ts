// The document as Markdown text, written block by block.
//
// The text of each top-level block is kept by the block's node: an edit makes
// new nodes only for what it changed and shares the others with the previous
// document, so writing after an edit costs the edited blocks. The blocks are
// joined the way the Markdown writer joins the children of a document, inside
// the same writer run, so the result equals writing the whole document: the
// separator between two blocks comes from the writer's join rules for the
// last tree node of one and the first of the next, and a list's bullet, which
// depends on the list written before it, is part of a block's key.
//
// A block read from the file and not edited since is not written at all: its
// text is the text it was read from, and the text between it and a
// neighbour that stood next to it in the file is the file's too, so a save
// changes only the blocks that were edited (see blockSource.ts).
import { editorViewCtx, remarkCtx, schemaCtx, serializerCtx } from '@milkdown/kit/core';
import type { Ctx } from '@milkdown/kit/ctx';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { RootContent } from 'mdast';
import type { Info, State } from 'mdast-util-to-markdown';
import { nextFrame } from '../nextFrame';
import type { Editor } from './editorSetup';
import { blockTree } from './markdownWriter';
import { followsInSource, hasSource, isLastOfRun, sourceFits, sourceOf, type BlockSource } from './blockSource';
import { normaliseWriteTree, type BlockwiseRoot } from './writeTree';

interface WrittenBlock {
  /** The bullet of the list written just before the block (the writer's `bulletLastUsed`). */
  bulletBefore: string | undefined;
  bulletAfter: string | undefined;
  text: string;
  first: RootContent | undefined;
  last: RootContent | undefined;
  /** The separator before the block when it follows `joinedTo`. */
  joinedTo: RootContent | undefined;
  separator: string;
}

const written = new WeakMap<PMNode, WrittenBlock>();

/** Blocks written by the last `markdownOf` call that had no text kept (for tests and measurements). */
export const writeStats = { blocksWritten: 0 };

// Root children of these types make the writer join the root's children as
// inline text, which a document's blocks never do; such a document is
// written whole.
const PHRASING = new Set([
  'break',
  'delete',
  'emphasis',
  'footnote',
  'footnoteReference',
  'image',
  'imageReference',
  'inlineCode',
  'inlineMath',
  'link',
  'linkReference',
  'strong',
  'text',
]);

class WriteWhole extends Error {}

// The writer's separator between two flow nodes, from its join rules.
function between(left: RootContent, right: RootContent, parent: BlockwiseRoot, state: State): string {
  let index = state.join.length;
  while (index--) {
    const result = state.join[index](left, right, parent, state);
    if (result === true || result === 1) break;
    if (typeof result === 'number') return '\n'.repeat(1 + result);
    if (result === false) return '\n\n<!---->\n\n';
  }
  return '\n\n';
}

/** The blocks the document writer writes: a trailing empty paragraph (the typing area) is left out. */
function writtenBlocks(doc: PMNode): PMNode[] | null {
  const blocks: PMNode[] = [];
  doc.forEach((b) => void blocks.push(b));
  const last = blocks[blocks.length - 1];
  if (blocks.length === 1 && last.type.name === 'paragraph' && last.content.size === 0) return null;
  if (last?.type.name === 'paragraph' && last.content.size === 0) blocks.pop();
  return blocks;
}

/** A blank line between blocks means the same however many lines and spaces it takes: the file's own is kept. */
const BLANK_LINE = /\n[ \t]*\r?\n/;

/** The writer's separator, or the file's text between two blocks where that is a blank line just as well. */
function fileGap(separator: string, gap: string | undefined): string {
  return separator === '\n\n' && gap !== undefined && BLANK_LINE.test(gap) ? gap : separator;
}

/** What `writeBlocks` wrote: the text, and the text after it when the file's own end is kept. */
interface BlocksWritten {
  text: string;
  tail: string | undefined;
}

function writeBlocks(ctx: Ctx, blocks: PMNode[], out?: BlocksWritten) {
  const schema = ctx.get(schemaCtx);
  return (root: BlockwiseRoot, state: State, info: Info): string => {
    const parts: string[] = [];
    let before: RootContent | undefined;
    // The source of the block written last (undefined: it was written by the writer).
    let previous: BlockSource | undefined;
    // The source of the block before the last one written, when the last one was written by the writer.
    let lastInPlaceOf: BlockSource | undefined;
    let fresh = 0;
    for (let i = 0; i < blocks.length; i++) {
      const block = blocks[i];
      const bullet = state.bulletLastUsed;
      const source = sourceOf(block, previous, blocks[i + 1]);
      if (source && sourceFits(source, previous, before !== undefined, bullet, i + 1 < blocks.length)) {
        if (before) {
          const inPlace = followsInSource(source, previous);
          parts.push(inPlace ? source.run.gaps[source.index] : fileGap(between(before, source.node, root, state), source.run.gaps[source.index]));
        } else if (source.index === 0) {
          parts.push(source.run.gaps[0]);
        }
        parts.push(source.text);
        state.bulletLastUsed = source.bullet;
        before = source.node;
        previous = source;
        lastInPlaceOf = undefined;
        continue;
      }
      let w = written.get(block);
      if (!w || w.bulletBefore !== bullet) {
        const children = blockTree(schema, block) as RootContent[];
        if (children.some((c) => PHRASING.has(c.type))) throw new WriteWhole();
        const own = { type: 'root', children } as BlockwiseRoot;
        normaliseWriteTree(own);
        const text = children.length ? state.containerFlow(own, { now: info.now, lineShift: info.lineShift }) : '';
        w = {
          bulletBefore: bullet,
          bulletAfter: state.bulletLastUsed,
          text,
          first: children[0],
          last: children[children.length - 1],
          joinedTo: undefined,
          separator: '',
        };
        written.set(block, w);
        fresh++;
      } else {
        state.bulletLastUsed = w.bulletAfter;
      }
      if (!w.first) {
        previous = undefined;
        lastInPlaceOf = undefined;
        continue;
      }
      if (before) {
        if (w.joinedTo !== before) {
          w.separator = between(before, w.first, root, state);
          w.joinedTo = before;
        }
        // In the place of the block that followed the one before: the file's blank lines stay.
        parts.push(previous ? fileGap(w.separator, previous.run.gaps[previous.index + 1]) : w.separator);
      } else {
        const next = blocks[i + 1] && sourceOf(blocks[i + 1], undefined, undefined);
        if (next && next.index === 1) parts.push(next.run.gaps[0]);
      }
      parts.push(w.text);
      before = w.last;
      // The file's end stays after a last block written in the place of the file's last.
      lastInPlaceOf = previous && previous.index === previous.run.blocks.length - 2 ? previous : undefined;
      previous = undefined;
    }
    writeStats.blocksWritten = fresh;
    const text = parts.join('');
    if (out) {
      out.text = text;
      // The file's own end (its last line break or none) after its own last block.
      const last = previous ? (isLastOfRun(previous) ? previous : undefined) : lastInPlaceOf;
      out.tail = before && last ? last.run.tail : undefined;
    }
    return text;
  };
}

/** The Markdown of `doc` in the editor of `ctx`, equal to writing the whole document. */
export function markdownOf(ctx: Ctx, doc: PMNode): string {
  const blocks = writtenBlocks(doc);
  if (!blocks) return ctx.get(serializerCtx)(doc);
  const out: BlocksWritten = { text: '', tail: undefined };
  const root: BlockwiseRoot = { type: 'root', children: [], data: { writeBlocks: writeBlocks(ctx, blocks, out) } };
  try {
    const md = ctx.get(remarkCtx).stringify(root as never) as string;
    return out.tail === undefined ? md : out.text + out.tail;
  } catch (e) {
    if (e instanceof WriteWhole) return ctx.get(serializerCtx)(doc);
    throw e;
  }
}

/**
 * The Markdown of one top-level block as the document's text holds it: the
 * text it was read from when it was not edited, else what the writer writes
 * for it (kept by the node, so a block is written once). A list's bullet may
 * differ from the one it gets after the list before it; its length does not.
 */
export function blockMarkdown(ctx: Ctx, block: PMNode): string {
  const source = sourceOf(block, undefined, undefined);
  if (source) return source.text;
  const kept = written.get(block);
  if (kept) return kept.text;
  if (block.type.name === 'paragraph' && block.content.size === 0) return '';
  const out: BlocksWritten = { text: '', tail: undefined };
  const root: BlockwiseRoot = { type: 'root', children: [], data: { writeBlocks: writeBlocks(ctx, [block], out) } };
  try {
    ctx.get(remarkCtx).stringify(root as never);
    return written.get(block)?.text ?? out.text;
  } catch (e) {
    if (!(e instanceof WriteWhole)) throw e;
    const doc = ctx.get(schemaCtx).topNodeType.create(null, block);
    return ctx.get(serializerCtx)(doc).replace(/\n+$/, '');
  }
}

/** Time spent writing blocks ahead of need before the window gets a frame. */
const WARM_SLICE_MS = 8;

/**
 * Writes the blocks of the editor's document that have no text kept yet, a
 * few at a time between frames, so that the first report after an edit costs
 * only the edited blocks. A list right after another list may be written
 * again later (its bullet is only known in order); everything else is kept.
 */
export async function warmMarkdown(editor: Editor, isCancelled: () => boolean): Promise<void> {
  const doc = editor.action((ctx) => ctx.get(editorViewCtx).state.doc);
  const blocks = writtenBlocks(doc);
  if (!blocks) return;
  let i = 0;
  let batch = 8;
  while (i < blocks.length) {
    await nextFrame();
    if (isCancelled()) return;
    const start = performance.now();
    while (i < blocks.length && performance.now() - start < WARM_SLICE_MS) {
      const slice = blocks.slice(i, i + batch).filter((b) => !written.has(b) && !hasSource(b));
      i += batch;
      if (!slice.length) continue;
      const done = editor.action((ctx) => {
        const root: BlockwiseRoot = { type: 'root', children: [], data: { writeBlocks: writeBlocks(ctx, slice) } };
        try {
          ctx.get(remarkCtx).stringify(root as never);
          return true;
        } catch {
          return false;
        }
      });
      if (!done) return;
    }
    batch = Math.min(256, batch * 2);
  }
}

/** The editor's document as Markdown. */
export function getMarkdown(editor: Editor): string {
  return editor.action((ctx) => markdownOf(ctx, ctx.get(editorViewCtx).state.doc));
}

/** The editor's document written whole by the kit's serialiser (the reference the blockwise text equals). */
export function getWholeMarkdown(editor: Editor): string {
  return editor.action((ctx) => ctx.get(serializerCtx)(ctx.get(editorViewCtx).state.doc));
}
