// The last pass over the syntax tree the editor's document became, right
// before it is printed as Markdown. It puts the tree in a form that reads
// back to the same document:
// - the empty paragraph the editor puts at the start of a list item (or as
//   the only block of a quote) because its schema needs one is left out when
//   the reader makes it again (not in a task item, whose box needs text); written as "<br />" it would start an HTML
//   block that swallows the next block. An empty paragraph that is kept next
//   to other blocks in a list item makes the item (and its list) loose, so a
//   blank line ends the "<br />" line;
// - marks are nested by how far they reach: the mark that covers the longest
//   stretch from a point is the outer one,
//   so emphasis over part of a link's text stays inside the link; whitespace
//   (a soft line break too) at the edge of emphasis, strong or strike is
//   moved outside it, where the marks could not be read back around it;
// - a no-break space at the start of a line is written as a character
//   reference, so it is not read as indentation.
import type { Nodes, Parent, PhrasingContent, Root } from 'mdast';
import type { Mark as PMMark, Node as PMNode } from '@milkdown/kit/prose/model';
import type { SerializerState } from '@milkdown/kit/transformer';
import { defaultHandlers, type Handle, type Info, type Options as WriterOptions, type State } from 'mdast-util-to-markdown';

type Node = Nodes;

/** The line the editor writes for an empty paragraph it must keep. */
export const EMPTY_LINE = '<br />';

function hasChildren(node: Node): node is Node & Parent {
  return Array.isArray((node as Parent).children);
}

/** The editor's empty paragraph: a paragraph holding only the "<br />" placeholder. */
export function isEmptyLinePlaceholder(node: Node | undefined): boolean {
  if (!node || node.type !== 'paragraph' || node.children.length !== 1) return false;
  const only = node.children[0];
  return only.type === 'html' && only.value === EMPTY_LINE;
}

// ---- blocks ----------------------------------------------------------------

function fixListItem(item: Node & Parent & { spread?: boolean | null; checked?: boolean | null }): void {
  const children = item.children as Node[];
  // A task item's box needs text after it: there the empty paragraph stays.
  const isTask = typeof item.checked === 'boolean';
  if (!isTask && isEmptyLinePlaceholder(children[0]) && (children.length === 1 || children[1].type !== 'paragraph')) {
    children.shift();
  }
  if (children.length > 1 && children.some(isEmptyLinePlaceholder)) item.spread = true;
}

function fixBlocks(node: Node): void {
  if (!hasChildren(node)) return;
  if (node.type === 'listItem') fixListItem(node);
  if (node.type === 'blockquote' && node.children.length === 1 && isEmptyLinePlaceholder(node.children[0])) {
    node.children = [];
  }
  for (const child of node.children as Node[]) fixBlocks(child);
  if (node.type === 'list' && node.children.some((item) => item.spread === true)) node.spread = true;
}

// ---- marks -----------------------------------------------------------------

const ATTENTION = new Set(['emphasis', 'strong', 'delete']);
// On a tie the earlier type is the outer one: emphasis goes outside strong, as
// "***a***" reads, and marks over a whole link go outside it, as "**[a](u)**"
// is usually written.
const RANK: Record<string, number> = { emphasis: 0, strong: 1, delete: 2, link: 3 };

interface Mark {
  key: string;
  type: string;
  props: Record<string, unknown>;
}

interface Leaf {
  node: PhrasingContent;
  marks: Mark[];
}

const sameMarks = (a: Mark[], b: Mark[]) => a.length === b.length && a.every((m) => b.some((x) => x.key === m.key));
const has = (marks: Mark[], key: string) => marks.some((m) => m.key === key);

function mergeText(leaves: Leaf[]): Leaf[] {
  const out: Leaf[] = [];
  for (const leaf of leaves) {
    const last = out[out.length - 1];
    if (last && last.node.type === 'text' && leaf.node.type === 'text' && sameMarks(last.marks, leaf.marks)) {
      out[out.length - 1] = { node: { type: 'text', value: last.node.value + leaf.node.value }, marks: last.marks };
    } else {
      out.push(leaf);
    }
  }
  return out;
}

function build(leaves: Leaf[], from: number, to: number, open: ReadonlySet<string>): PhrasingContent[] {
  const out: PhrasingContent[] = [];
  let i = from;
  while (i < to) {
    const pending = leaves[i].marks.filter((m) => !open.has(m.key));
    if (pending.length === 0) {
      out.push(leaves[i].node);
      i++;
      continue;
    }
    let best = pending[0];
    let bestEnd = -1;
    for (const mark of pending) {
      let end = i + 1;
      while (end < to && has(leaves[end].marks, mark.key)) end++;
      if (end > bestEnd || (end === bestEnd && RANK[mark.type] < RANK[best.type])) {
        best = mark;
        bestEnd = end;
      }
    }
    const inner = new Set(open).add(best.key);
    out.push({ ...best.props, type: best.type, children: build(leaves, i, bestEnd, inner) } as PhrasingContent);
    i = bestEnd;
  }
  return out;
}

/**
 * Whitespace at the start or end of emphasis, strong or strike moves out of
 * it (inner marks first, so it can travel through several); a mark left with
 * nothing in it goes.
 */
function hoistEdgeWhitespace(nodes: PhrasingContent[]): PhrasingContent[] {
  const out: PhrasingContent[] = [];
  const pushText = (value: string) => {
    if (!value) return;
    const last = out[out.length - 1];
    if (last && last.type === 'text') out[out.length - 1] = { type: 'text', value: last.value + value };
    else out.push({ type: 'text', value });
  };
  for (const node of nodes) {
    if (node.type === 'text') {
      pushText(node.value);
      continue;
    }
    if (!hasChildren(node)) {
      out.push(node);
      continue;
    }
    const children = hoistEdgeWhitespace(node.children as PhrasingContent[]);
    if (!ATTENTION.has(node.type)) {
      out.push({ ...node, children } as PhrasingContent);
      continue;
    }
    let head = '';
    let tail = '';
    const first = children[0];
    if (first?.type === 'text') {
      head = /^\s*/.exec(first.value)![0];
      if (head) {
        const rest = first.value.slice(head.length);
        if (rest) children[0] = { type: 'text', value: rest };
        else children.shift();
      }
    }
    const last = children[children.length - 1];
    if (last?.type === 'text') {
      tail = /\s*$/.exec(last.value)![0];
      if (tail) {
        const rest = last.value.slice(0, last.value.length - tail.length);
        if (rest) children[children.length - 1] = { type: 'text', value: rest };
        else children.pop();
      }
    }
    pushText(head);
    if (children.length) out.push({ ...node, children } as PhrasingContent);
    pushText(tail);
  }
  return out;
}

function nest(leaves: Leaf[]): PhrasingContent[] {
  const ready = mergeText(leaves);
  return hoistEdgeWhitespace(build(ready, 0, ready.length, new Set()));
}

// The editor's marks that become syntax-tree nodes around text.
const NESTING_MARKS: Record<string, string> = { emphasis: 'emphasis', strong: 'strong', strike_through: 'delete', link: 'link' };

function markOfEditor(mark: PMMark): Mark {
  const type = NESTING_MARKS[mark.type.name];
  if (type !== 'link') return { key: type, type, props: {} };
  const url = String(mark.attrs.href ?? '');
  const title = (mark.attrs.title as string | null) || null;
  return { key: `link\u0000${url}\u0000${title ?? ''}`, type: 'link', props: { url, title } };
}

/**
 * Writes the inline content of a paragraph, heading or table cell into the node the
 * writer has open: each child is written without its nesting marks, then the
 * marks are put back around the written pieces by `nest`. A hard break at
 * the very end is left out (it could not be written).
 */
export function writeInline(state: SerializerState, node: PMNode): void {
  const top = state.top();
  if (!top) return;
  const leaves: Leaf[] = [];
  node.forEach((child, _offset, index) => {
    if (index === node.childCount - 1 && child.type.name === 'hardbreak') return;
    const nesting = child.marks.filter((m) => m.type.name in NESTING_MARKS);
    const rest = child.marks.filter((m) => !(m.type.name in NESTING_MARKS));
    const before = top.children?.length ?? 0;
    state.next(rest.length === child.marks.length ? child : child.mark(rest));
    const written = (top.children ?? []).splice(before) as PhrasingContent[];
    const marks = nesting.map(markOfEditor);
    for (const w of written) leaves.push({ node: w, marks });
  });
  const children = nest(leaves);
  top.children = [...(top.children ?? []), ...(children as never[])];
}

/** Puts the tree the editor's document became into the form that reads back the same (see above). */
export function normaliseWriteTree(tree: Root): void {
  fixBlocks(tree);
}

/**
 * A root whose children the caller writes itself, with the writer's state
 * (see markdownIO.ts): its `data.writeBlocks` returns the text of the root.
 */
export interface BlockwiseRoot extends Root {
  data: NonNullable<Root['data']> & { writeBlocks: (root: BlockwiseRoot, state: State, info: Info) => string };
}

const writeRoot: Handle = (node, parent, state, info) => {
  const blockwise = (node as Partial<BlockwiseRoot>).data?.writeBlocks;
  if (blockwise) return blockwise(node as BlockwiseRoot, state, info);
  normaliseWriteTree(node as Root);
  return defaultHandlers.root(node as Root, parent, state, info);
};

/** The Markdown writer's settings: "-" bullets, the pass above, and the no-break space rule. */
export const writerOptions: WriterOptions = {
  bullet: '-',
  handlers: { root: writeRoot },
  unsafe: [{ character: '\u00a0', atBreak: true }],
};
