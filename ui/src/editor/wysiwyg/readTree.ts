// A pass over the syntax tree read from a file, before the editor builds its
// document from it. The editor holds a mark once over a stretch of text and
// cannot hold a link without text, so the tree is first put in a form the
// editor can hold without changing what the file means:
// - emphasis inside emphasis (strong inside strong, strike inside strike) is
//   the same mark over the same text: the inner one is unwrapped, so the
//   outer mark keeps covering the text after it;
// - a list with one loose item is a loose list: `spread` is set on the list,
//   so it is written loose even when the blank line that made it loose was a
//   link reference definition (definitions are written inline);
// - a link without text keeps its target: it becomes raw Markdown, written
//   back as it was read.
import type { Link, Nodes, Parent, Root } from 'mdast';
import { toMarkdown } from 'mdast-util-to-markdown';

const SAME_MARK_TYPES = new Set(['emphasis', 'strong', 'delete']);

function hasChildren(node: Nodes): node is Nodes & Parent {
  return Array.isArray((node as Parent).children);
}

/** Raw Markdown of a link without text: "[](url)" with its title, if any. */
export function emptyLinkSource(link: Pick<Link, 'url' | 'title'>): string {
  const written = toMarkdown({ type: 'link', url: link.url, title: link.title ?? null, children: [] });
  return written.replace(/\n+$/, '');
}

/** Unwraps the children of `node` that repeat a mark in `open`, recursively. */
function unwrapRepeatedMarks(node: Nodes & Parent, open: ReadonlySet<string>): void {
  const children: Nodes[] = [];
  for (const child of node.children as Nodes[]) {
    if (SAME_MARK_TYPES.has(child.type) && hasChildren(child)) {
      const inner = new Set(open).add(child.type);
      unwrapRepeatedMarks(child, inner);
      if (open.has(child.type)) children.push(...(child.children as Nodes[]));
      else children.push(child);
    } else {
      if (hasChildren(child)) unwrapRepeatedMarks(child, open);
      children.push(child);
    }
  }
  (node as Parent).children = children as Parent['children'];
}

function isEmptyLink(node: Nodes): node is Link {
  return node.type === 'link' && node.children.length === 0;
}

function walk(node: Nodes): void {
  if (!hasChildren(node)) return;
  if (node.type === 'list' && node.children.some((item) => item.spread === true)) node.spread = true;
  const children = node.children as Nodes[];
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    if (isEmptyLink(child)) {
      children[i] = { type: 'html', value: emptyLinkSource(child) };
      continue;
    }
    walk(child);
  }
}

/** Puts the tree read from a file into the form the editor holds (see above). */
export function normaliseReadTree(tree: Root): void {
  unwrapRepeatedMarks(tree, new Set());
  walk(tree);
}

/** The pass as a remark plugin. */
export function remarkKeepMeaning() {
  return (tree: Root) => normaliseReadTree(tree);
}
