// One part of a document read on its own and placed in the whole text: what
// the export's reading workers run. Nothing here needs a page.
import type { Root, RootContent } from 'mdast';
import type { Point } from 'unist';
import { parseMarkdownTree } from '../editor/wysiwyg/markdownTree';

/** One part of the text and where it starts in the whole text. */
export interface PartRequest {
  id: number;
  text: string;
  /** Line endings before the part. */
  lines: number;
  /** UTF-16 units before the part. */
  offset: number;
}

export type PartReply = { id: number; ok: true; tree: Root } | { id: number; ok: false; message: string };

/** Moves every position of the tree by the part's place in the whole text. */
function shiftPositions(node: Root | RootContent, lines: number, offset: number): void {
  const p = node.position;
  if (p) node.position = { start: shiftPoint(p.start, lines, offset), end: shiftPoint(p.end, lines, offset) };
  if ('children' in node) for (const c of node.children) shiftPositions(c, lines, offset);
}

const shiftPoint = (p: Point, lines: number, offset: number): Point => ({
  line: p.line + lines,
  column: p.column,
  offset: p.offset === undefined ? undefined : p.offset + offset,
});

/** The tree of one part, placed in the whole text. What the workers run. Never throws. */
export function readPart(req: PartRequest): PartReply {
  try {
    const tree = parseMarkdownTree(req.text);
    if (req.lines !== 0 || req.offset !== 0) shiftPositions(tree, req.lines, req.offset);
    return { id: req.id, ok: true, tree };
  } catch (e) {
    return { id: req.id, ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}
