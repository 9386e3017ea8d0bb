// The stretches of a document that a change touched, for plugins that keep
// something per block and must look at what changed, never at the whole
// document: each step's replaced range, mapped into the final document.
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
