// The text each top-level block was read from. A block the writer has not
// touched is saved as that text, byte for byte (with the file's own line ends,
// spacing, bullets and table padding), and the text between two blocks that
// still stand next to each other as they did in the file is kept too; only
// edited and new blocks go through the Markdown writer (see markdownIO.ts).
//
// The blocks of a document read from one text (or from consecutive pieces of
// one text, as a large document loads) form a run: their original order and
// the text between them. A block put back by an undo is a new node equal to
// the original: it is found by its place next to a block of the run.
//
// A source text is used only where it means, in its new place, what it meant
// in the file:
// - a list right after another list whose bullet it shares would join it;
//   it is written anew;
// - code indented by four spaces right after a block other than its original
//   neighbour could continue that block (a list item); it is written anew;
// - the last block of the file may be an open fence, comment or formula that
//   ran to the end of the file; once something follows it, it is written anew;
// - a text with link reference definitions is not kept at all: the editor
//   resolves references as it reads and drops the definitions, so a kept
//   block could lose the definition it refers to.
import type { Ctx } from '@milkdown/kit/ctx';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { RootContent } from 'mdast';
import type { MarkdownTree } from './markdownTree';

export interface SourceRun {
  /** The blocks as read, in order. */
  blocks: PMNode[];
  /** gaps[i]: the text between block i - 1 and block i (gaps[0]: before the first block). */
  gaps: string[];
  /** The text after the last block read so far. */
  tail: string;
}

export interface BlockSource {
  run: SourceRun;
  index: number;
  text: string;
  /** The first and last syntax node of the block, for the writer's join rules (children left out). */
  node: RootContent;
  /** The list marker the text uses ("-", "*", "+", "." or ")"), for lists. */
  bullet: string | undefined;
  indentedCode: boolean;
  /** A kind of block the end of the file may have closed. */
  mayBeOpen: boolean;
}

const sources = new WeakMap<PMNode, BlockSource>();
/** The run that the pieces read next into an editor continue. */
const openRuns = new WeakMap<Ctx, SourceRun>();
/** Blocks found unequal to the original they were compared with (no need to compare again). */
const checkedAgainst = new WeakMap<PMNode, PMNode>();

// Editor node types each kind of syntax node can become at the top level.
const BECOMES: Record<string, readonly string[]> = {
  paragraph: ['paragraph'],
  heading: ['heading'],
  thematicBreak: ['hr'],
  blockquote: ['blockquote'],
  list: ['bullet_list', 'ordered_list'],
  code: ['code_block'],
  table: ['table'],
  math: ['math_block'],
};

const WHITESPACE = /^[ \t\r\n]*$/;

/** Whether the tree as read (before the editor's passes drop them) holds link reference definitions. */
export function treeHasDefinition(tree: MarkdownTree): boolean {
  const stack: { type: string; children?: unknown[] }[] = [tree];
  while (stack.length) {
    const n = stack.pop()!;
    if (n.type === 'definition') return true;
    if (Array.isArray(n.children)) for (const c of n.children) stack.push(c as (typeof stack)[number]);
  }
  return false;
}

/** The marker of a list read from `text` (its first item's bullet or delimiter). */
function listBullet(text: string, ordered: boolean): string | undefined {
  const m = ordered ? /^[ \t]*\d{1,9}([.)])/.exec(text) : /^[ \t]*([-*+])/.exec(text);
  return m?.[1];
}

function joinNode(node: RootContent): RootContent {
  const { children: _children, position: _position, ...rest } = node as RootContent & { children?: unknown };
  const copy = { ...rest } as RootContent & { children?: unknown[] };
  if (Array.isArray(_children)) copy.children = [];
  return copy;
}

/**
 * The start of a block's text: the start of its line when only indentation
 * stands before it, so that the text keeps the column it was read at.
 */
function lineStart(text: string, offset: number): number {
  let i = offset;
  while (i > 0 && (text[i - 1] === ' ' || text[i - 1] === '\t')) i--;
  return i === 0 || text[i - 1] === '\n' || text[i - 1] === '\r' ? i : offset;
}

/** Whether `tree`'s top level can be read as `doc`'s blocks, one for one. */
function matches(doc: PMNode, children: RootContent[]): boolean {
  if (doc.childCount !== children.length) return false;
  for (let i = 0; i < children.length; i++) {
    const want = BECOMES[children[i].type];
    if (want && !want.includes(doc.child(i).type.name)) return false;
    const pos = children[i].position;
    if (pos?.start.offset === undefined || pos.end.offset === undefined) return false;
  }
  return true;
}

/**
 * Records the text each block of `doc` was read from. `tree` is the syntax
 * tree `doc` was built from (after the editor's tree passes), with positions
 * into `text`. `continues`: `text` follows the text last read into the editor
 * of `ctx` (the next piece of a large document); otherwise a new run starts.
 * `definitions`: whether the text as read held link reference definitions.
 */
export function recordBlockSources(
  ctx: Ctx,
  doc: PMNode,
  tree: MarkdownTree,
  text: string,
  continues: boolean,
  definitions: boolean,
): void {
  const previous = continues ? openRuns.get(ctx) : undefined;
  const children = tree.children as RootContent[];
  if (definitions || !matches(doc, children)) {
    // A run with a gap in it cannot join the next piece to its last block.
    openRuns.delete(ctx);
    return;
  }
  const run: SourceRun = previous ?? { blocks: [], gaps: [], tail: '' };
  const carried = previous ? previous.tail : '';
  const ends: [number, number][] = children.map((c) => [lineStart(text, c.position!.start.offset!), c.position!.end.offset!]);
  for (let i = 0; i < ends.length; i++) {
    const gap = (i === 0 ? carried : '') + text.slice(i === 0 ? 0 : ends[i - 1][1], ends[i][0]);
    if (!WHITESPACE.test(gap) || ends[i][1] < ends[i][0]) {
      openRuns.delete(ctx);
      return;
    }
  }
  const tail = ends.length ? text.slice(ends[ends.length - 1][1]) : carried + text;
  if (!WHITESPACE.test(tail)) {
    openRuns.delete(ctx);
    return;
  }
  for (let i = 0; i < ends.length; i++) {
    const node = children[i];
    const block = doc.child(i);
    const own = text.slice(ends[i][0], ends[i][1]);
    const isList = node.type === 'list';
    const source: BlockSource = {
      run,
      index: run.blocks.length,
      text: own,
      node: joinNode(node),
      bullet: isList ? listBullet(own, node.ordered === true) : undefined,
      indentedCode: node.type === 'code' && !/^[ \t]{0,3}(```|~~~)/.test(own),
      mayBeOpen: node.type === 'code' || node.type === 'math' || node.type === 'html',
    };
    if (isList && source.bullet === undefined) {
      openRuns.delete(ctx);
      return;
    }
    run.gaps.push((i === 0 ? carried : '') + text.slice(i === 0 ? 0 : ends[i - 1][1], ends[i][0]));
    run.blocks.push(block);
    sources.set(block, source);
  }
  run.tail = tail;
  openRuns.set(ctx, run);
}

/**
 * The editor of `ctx` is going: the run its next piece would continue is let
 * go. The run holds every block read into that editor, and a map entry keyed
 * by the editor's context lives as long as anything else still holds that
 * context, so without this one stray holder would keep a closed document's
 * whole tree and its source texts.
 */
export function forgetOpenRun(ctx: Ctx): void {
  openRuns.delete(ctx);
}

/**
 * The source text of `block` if it is a block as read (or one equal to it put
 * back in its place), where `previous` is the source of the block written just
 * before it (undefined: none, or one not read from a file).
 */
export function sourceOf(block: PMNode, previous: BlockSource | undefined, next: PMNode | undefined): BlockSource | undefined {
  const own = sources.get(block);
  if (own) return own;
  // Put back by an undo: equal to the original next to the previous block, or before the next one.
  let original: BlockSource | undefined;
  if (previous) original = sources.get(previous.run.blocks[previous.index + 1]);
  if (!original && next) {
    const after = sources.get(next);
    if (after && after.index > 0) original = sources.get(after.run.blocks[after.index - 1]);
  }
  if (!original) return undefined;
  const node = original.run.blocks[original.index];
  if (checkedAgainst.get(block) === node) return undefined;
  if (!node.eq(block)) {
    checkedAgainst.set(block, node);
    return undefined;
  }
  sources.set(block, original);
  return original;
}

/** Whether `source` follows `previous` in the text it was read from. */
export function followsInSource(source: BlockSource, previous: BlockSource | undefined): boolean {
  return previous !== undefined && previous.run === source.run && previous.index === source.index - 1;
}

/** Whether `source` is the last block read of its run. */
export function isLastOfRun(source: BlockSource): boolean {
  return source.index === source.run.blocks.length - 1;
}

/**
 * Whether the source text of a block can stand where it is now (see the top
 * of this file): `bulletBefore` is the marker of a list written right before
 * it, `previous` the source of the block before it, `hasNext` whether
 * anything is written after it.
 */
export function sourceFits(
  source: BlockSource,
  previous: BlockSource | undefined,
  hasPrevious: boolean,
  bulletBefore: string | undefined,
  hasNext: boolean,
): boolean {
  if (source.bullet !== undefined && bulletBefore === source.bullet) return false;
  const inPlace = followsInSource(source, previous);
  if (source.indentedCode && hasPrevious && !inPlace) return false;
  if (source.mayBeOpen && hasNext && isLastOfRun(source)) return false;
  return true;
}

/** Whether `block` was read from a text whose source is kept. */
export function hasSource(block: PMNode): boolean {
  return sources.has(block);
}
