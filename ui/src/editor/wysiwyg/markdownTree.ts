// The Markdown-to-syntax-tree step of reading a document, on its own: the same
// micromark extensions as the editor's reader (GFM, then math), and nothing
// that needs a page. It runs in the parse worker, where a document whose
// parse takes too long can be stopped without stopping the window.
import type { Root } from 'mdast';
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';

export type MarkdownTree = Root;

/**
 * Deeper trees are not handed to the editor: building and drawing the
 * document recurses once per level, and no real document nests this far.
 */
export const MAX_TREE_DEPTH = 128;

export interface ParseRequest {
  id: number;
  text: string;
}

export type ParseReply =
  | { id: number; ok: true; tree: MarkdownTree }
  | { id: number; ok: false; reason: 'deep' | 'failed'; message: string };

let processor: ReturnType<typeof makeProcessor> | null = null;

function makeProcessor() {
  return unified().use(remarkParse).use(remarkGfm).use(remarkMath).freeze();
}

/** The syntax tree of the text, before the editor's own tree passes. */
export function parseMarkdownTree(text: string): MarkdownTree {
  processor ??= makeProcessor();
  return processor.parse(text);
}

/** Depth of the tree (the root alone is 1), counted without recursion; stops once past `limit`. */
export function treeDepth(tree: MarkdownTree, limit = Infinity): number {
  type Entry = { node: { children?: unknown[] }; depth: number };
  const stack: Entry[] = [{ node: tree, depth: 1 }];
  let max = 0;
  while (stack.length > 0) {
    const { node, depth } = stack.pop()!;
    if (depth > max) {
      max = depth;
      if (max > limit) return max;
    }
    const kids = node.children;
    if (Array.isArray(kids)) for (const k of kids) stack.push({ node: k as Entry['node'], depth: depth + 1 });
  }
  return max;
}

/** What the worker answers to one request. Never throws. */
export function answerParseRequest(req: ParseRequest): ParseReply {
  try {
    const tree = parseMarkdownTree(req.text);
    if (treeDepth(tree, MAX_TREE_DEPTH) > MAX_TREE_DEPTH) {
      return { id: req.id, ok: false, reason: 'deep', message: `nested deeper than ${MAX_TREE_DEPTH} levels` };
    }
    return { id: req.id, ok: true, tree };
  } catch (e) {
    return { id: req.id, ok: false, reason: 'failed', message: e instanceof Error ? e.message : String(e) };
  }
}
