// Which outline rows the list draws. A document can have thousands of
// headings; drawing them all makes every style change (a theme, the user's
// style sheet) restyle thousands of rows. Rows have one fixed height, so the
// list draws the rows in and around its visible part, in steps, and two
// spacers stand for the rest, keeping the scroll bar as it would be.

/** The height of an outline row, in CSS pixels. */
export const OUTLINE_ROW_PX = 27;
/** Rows drawn at least, when the list has no height yet. */
const FIRST_ROWS = 60;
/** Rows drawn beyond each edge of the visible part. */
const MARGIN_ROWS = 40;
/** The drawn range moves in steps of this many rows. */
const STEP_ROWS = 20;

export interface DrawnRows {
  from: number;
  to: number;
}

/** The rows to draw for a list scrolled to `scrollTop` and `height` px high. */
export function drawnRows(scrollTop: number, height: number, count: number): DrawnRows {
  const inView = Math.ceil(height / OUTLINE_ROW_PX) + 1;
  // A list that got shorter may not have given up its old scroll position yet.
  const first = Math.max(0, Math.min(Math.floor(scrollTop / OUTLINE_ROW_PX), count - inView));
  const shown = Math.max(FIRST_ROWS, inView);
  const from = Math.max(0, Math.floor((first - MARGIN_ROWS) / STEP_ROWS) * STEP_ROWS);
  const to = Math.min(count, Math.ceil((first + shown + MARGIN_ROWS) / STEP_ROWS) * STEP_ROWS);
  return { from: Math.min(from, to), to };
}
