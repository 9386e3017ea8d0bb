// What a pause in typing tells the tab without writing the document: which
// top-level blocks differ from the document last reported, and how the counts
// of the document moved with them. Blocks an edit did not touch are the same
// nodes in both documents, so the two are compared by identity from either
// end and only the blocks in between are written (each once, kept by its node).
import type { Ctx } from '@milkdown/kit/ctx';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { addBlockDelta, emptyDelta, type CountsDelta } from '../blockCounts';
import { blockMarkdown } from '../wysiwyg/markdownIO';

/** The top-level blocks of `before` that `after` replaced, and those it holds in their place. */
export interface BlockChange {
  removed: PMNode[];
  added: PMNode[];
}

/** The blocks that differ between the two documents (empty lists: the same blocks). */
export function changedBlocks(before: PMNode, after: PMNode): BlockChange {
  const a = before.content;
  const b = after.content;
  const na = a.childCount;
  const nb = b.childCount;
  let start = 0;
  while (start < na && start < nb && a.child(start) === b.child(start)) start++;
  let endA = na;
  let endB = nb;
  while (endA > start && endB > start && a.child(endA - 1) === b.child(endB - 1)) {
    endA--;
    endB--;
  }
  const removed: PMNode[] = [];
  const added: PMNode[] = [];
  for (let i = start; i < endA; i++) removed.push(a.child(i));
  for (let i = start; i < endB; i++) added.push(b.child(i));
  return { removed, added };
}

/** Whether the blocks put back hold the same content as those taken out (typed and undone). */
export function sameContent(change: BlockChange): boolean {
  const { removed, added } = change;
  return removed.length === added.length && removed.every((n, i) => n.eq(added[i]));
}

/** Whether the change adds, removes or edits a heading of the outline (top-level headings). */
export function touchesHeadings(change: BlockChange): boolean {
  const heading = (n: PMNode) => n.type.name === 'heading';
  return change.removed.some(heading) || change.added.some(heading);
}

/** How the counts of the document moved with the change. */
export function countsDelta(ctx: Ctx, change: BlockChange): CountsDelta {
  const delta = emptyDelta();
  for (const n of change.removed) addBlockDelta(delta, blockMarkdown(ctx, n), -1);
  for (const n of change.added) addBlockDelta(delta, blockMarkdown(ctx, n), 1);
  return delta;
}
