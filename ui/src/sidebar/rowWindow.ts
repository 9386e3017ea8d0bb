// Which blocks of a long list of fixed-height rows are drawn. A folder of
// thousands of entries would otherwise create, style and lay out every row
// on its first show, though a few dozen fit in the view. The list lies in
// blocks of WINDOW_BLOCK_ROWS rows; a block in or near the visible part of
// the list's scroller is drawn, the others are stood for by gaps of the
// height their rows have, so the list is as high as it would be with every
// row drawn and the scroll bar never changes as the drawn blocks change.

/** Rows in one block of a drawn window. */
export const WINDOW_BLOCK_ROWS = 32;

/** The height taken as the view's while the scroller has none (not laid out
 *  yet, or hidden): the first blocks are drawn, enough for a tall window. */
export const UNLAID_VIEW_PX = 1200;

/** How far beyond each edge of the visible part blocks are drawn: half a
 *  view, and at least a few rows, so a wheel step or a keyboard move to the
 *  next row finds that row drawn already. */
export const marginFor = (view: number): number => Math.max(200, Math.round(view / 2));

/** Blocks first..end-1 (end = first when none). */
export interface BlockRange {
  first: number;
  end: number;
}

export const NO_BLOCKS: BlockRange = { first: 0, end: 0 };

/**
 * The blocks that lie, whole or in part, within `margin` px of the visible
 * part of the scroller. `heights` are the blocks' heights in order; `top` is
 * where the list's top lies below the top of the visible part (negative once
 * the list is scrolled past its top); `view` is the visible part's height.
 */
export function blocksNear(heights: readonly number[], top: number, view: number, margin: number): BlockRange {
  const lo = -top - margin;
  const hi = -top + view + margin;
  let y = 0;
  let first = -1;
  let end = 0;
  for (let b = 0; b < heights.length && y < hi; b++) {
    const bottom = y + heights[b];
    if (bottom > lo) {
      if (first < 0) first = b;
      end = b + 1;
    }
    y = bottom;
  }
  return first < 0 ? NO_BLOCKS : { first, end };
}

export const sameRange = (a: BlockRange, b: BlockRange): boolean => a.first === b.first && a.end === b.end;
