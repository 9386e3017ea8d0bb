// The Markdown-to-syntax-tree step of reading a document, on its own: the same
// micromark extensions as the editor's reader (GFM, then math), and nothing
// that needs a page. It runs in the parse worker, where a document whose
// parse takes too long can be stopped without stopping the window.
import type { Root } from 'mdast';
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import { installInPlaceEditMap } from '../../common/editMapInPlace';
import { WARM_UP_TEXT } from './warmUpText';

export type MarkdownTree = Root;

/**
 * Deeper trees are not handed to the editor: building and drawing the
 * document recurses once per level, and no real document nests this far.
 */
export const MAX_TREE_DEPTH = 128;
/**
 * Nor trees with more nodes than this: the page builds a tree in one go, in
 * time that grows with its nodes. A large document that loads in chunks
 * counts per chunk, so this bounds only long stretches without a heading,
 * fence or break to cut at (30,000 short paragraphs are 60,001 nodes).
 */
export const MAX_TREE_NODES = 64_000;
/**
 * Nor a block with more direct children than this (a paragraph of thousands
 * of links or emphases, a list or table of thousands of items or rows, a
 * table's header row counting as one): the editor draws such a block whole,
 * as one block of the window, and re-draws it on each keystroke in it.
 * Measured in the real window (load 35-45 on 8 cores): a list of 10,000 items
 * held the page up to 33 s while it opened, and a keystroke in it took 0.2 s
 * (7.6 s at worst); one of 20,000 held it 63 s, and a keystroke took 18 s.
 * The document's own top level is not limited by this.
 */
export const MAX_BLOCK_CHILDREN = 10_000;

export interface ParseRequest {
  id: number;
  text: string;
}

export type ParseReply =
  | { id: number; ok: true; tree: MarkdownTree }
  | { id: number; ok: false; reason: 'deep' | 'large' | 'failed'; message: string };

let processor: ReturnType<typeof makeProcessor> | null = null;

function makeProcessor() {
  // Lists of thousands of items read in time that grows with their length.
  installInPlaceEditMap();
  return unified().use(remarkParse).use(remarkGfm).use(remarkMath).freeze();
}

/** The syntax tree of the text, before the editor's own tree passes. */
export function parseMarkdownTree(text: string): MarkdownTree {
  processor ??= makeProcessor();
  return processor.parse(text);
}

export interface TreeSize {
  /** Levels, the root alone being 1. */
  depth: number;
  nodes: number;
  /** The most direct children of one node below the root. */
  widest: number;
}

const UNLIMITED: TreeSize = { depth: Infinity, nodes: Infinity, widest: Infinity };

/** Depth, node count and widest block of the tree, without recursion; stops once one passes its limit. */
export function treeSize(tree: MarkdownTree, limits: TreeSize = UNLIMITED): TreeSize {
  type Entry = { node: { children?: unknown[] }; depth: number };
  const stack: Entry[] = [{ node: tree, depth: 1 }];
  const size: TreeSize = { depth: 0, nodes: 0, widest: 0 };
  while (stack.length > 0) {
    const { node, depth } = stack.pop()!;
    size.nodes++;
    if (depth > size.depth) size.depth = depth;
    const kids = node.children;
    if (depth > 1 && Array.isArray(kids) && kids.length > size.widest) size.widest = kids.length;
    if (size.depth > limits.depth || size.nodes > limits.nodes || size.widest > limits.widest) return size;
    if (Array.isArray(kids)) for (const k of kids) stack.push({ node: k as Entry['node'], depth: depth + 1 });
  }
  return size;
}

/** What the worker answers to one request. Never throws. */
export function answerParseRequest(req: ParseRequest): ParseReply {
  try {
    const tree = parseMarkdownTree(req.text);
    const size = treeSize(tree, { depth: MAX_TREE_DEPTH, nodes: MAX_TREE_NODES, widest: MAX_BLOCK_CHILDREN });
    if (size.depth > MAX_TREE_DEPTH) {
      return { id: req.id, ok: false, reason: 'deep', message: `nested deeper than ${MAX_TREE_DEPTH} levels` };
    }
    if (size.nodes > MAX_TREE_NODES) {
      return { id: req.id, ok: false, reason: 'large', message: `more than ${MAX_TREE_NODES} nodes` };
    }
    if (size.widest > MAX_BLOCK_CHILDREN) {
      return { id: req.id, ok: false, reason: 'large', message: `a block of more than ${MAX_BLOCK_CHILDREN} parts` };
    }
    return { id: req.id, ok: true, tree };
  } catch (e) {
    return { id: req.id, ok: false, reason: 'failed', message: e instanceof Error ? e.message : String(e) };
  }
}


/** Reads `WARM_UP_TEXT` once; the answer is dropped. */
export function warmUpParser(): void {
  answerParseRequest({ id: -1, text: WARM_UP_TEXT });
}
