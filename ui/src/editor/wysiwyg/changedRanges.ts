// The stretches of a document that a change touched, for plugins that keep
// something per block and must look at what changed, never at the whole
// document: each step's replaced range, mapped into the final document.
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { Transaction } from '@milkdown/kit/prose/state';
import type { StepMap } from '@milkdown/kit/prose/transform';

export interface Range {
  from: number;
  to: number;
}

/** The ranges that the step maps, applied in order, replaced, in the document after the last. */
function rangesOfMaps(maps: readonly StepMap[]): Range[] {
  const out: Range[] = [];
  maps.forEach((map, i) => {
    map.forEach((_oldStart, _oldEnd, start, end) => {
      let from = start;
      let to = end;
      for (let k = i + 1; k < maps.length; k++) {
        from = maps[k].map(from, -1);
        to = maps[k].map(to, 1);
      }
      out.push({ from, to: Math.max(from, to) });
    });
  });
  return out;
}

/** The ranges of the document after the last of `trs` (applied in order) that their steps replaced. */
export function changedRanges(...trs: readonly Transaction[]): Range[] {
  return rangesOfMaps(trs.flatMap((tr) => tr.mapping.maps));
}

/**
 * For each range of `doc` that `trs` changed: calls `visit` with the nodes
 * around the range (its ancestors below the document), then with the nodes in
 * it, as `nodesBetween` does (returning false skips a node's inside).
 */
export function visitChangedNodes(
  doc: PMNode,
  trs: readonly Transaction[],
  visit: (node: PMNode, pos: number, range: Range) => boolean | void,
): void {
  for (const r of changedRanges(...trs)) {
    const from = Math.max(0, Math.min(r.from, doc.content.size));
    const to = Math.max(from, Math.min(r.to, doc.content.size));
    const range = { from, to };
    const $from = doc.resolve(from);
    const depth = $from.sharedDepth(to);
    for (let d = 1; d <= depth; d++) visit($from.node(d), $from.before(d), range);
    const start = $from.start(depth);
    $from.node(depth).nodesBetween(from - start, to - start, (node, pos) => visit(node, pos, range), start);
  }
}
