// What a pause in source-mode typing tells the tab without copying the text
// out of the editor: how the counts moved. The editor keeps, over its edits
// since the text the tab holds, how much at the start and at the end of the
// document no edit touched (`EditedStretch`, a few numbers per change); the
// pause then counts only the blank-line pieces around the edited stretch in
// the text the tab holds and in the editor's text. Where that could leave the
// tab's view of its text wrong or costs too much (an outline heading or a code
// fence in the stretch, lines added or removed, a long stretch), the text
// itself is reported instead.
import type { ChangeSet, Text } from '@codemirror/state';
import { addBlockDelta, emptyDelta, type CountsDelta } from '../blockCounts';

/** The unchanged start and end of the editor's text against the text the tab holds. */
export interface EditedStretch {
  /** Characters at the start no edit touched. */
  head: number;
  /** Characters at the end no edit touched. */
  tail: number;
}

/** No edit yet: the whole text is unchanged. */
export const untouched = (doc: Text): EditedStretch => ({ head: doc.length, tail: doc.length });

/** The stretch once `changes` (over the document `before` them) is applied too; O(changed ranges of this change). */
export function widenStretch(s: EditedStretch, changes: ChangeSet, before: Text): EditedStretch {
  let first = -1;
  let last = -1;
  changes.iterChangedRanges((fromA, toA) => {
    if (first < 0) first = fromA;
    last = toA;
  });
  if (first < 0) return s;
  return { head: Math.min(s.head, first), tail: Math.min(s.tail, before.length - last) };
}

export type SourceSummary =
  /** The editor holds the text the tab holds (typed and taken back). */
  | { kind: 'same' }
  /** The counts of the editor's text differ from those of the tab's text by `delta`. */
  | { kind: 'counts'; delta: CountsDelta }
  /** The tab needs the text itself. */
  | { kind: 'text' };

/** Stretches longer than this (both texts together) are reported as text. */
export const SUMMARY_MAX_CHARS = 64 * 1024;
/** Lines looked through on each side of the stretch for a blank line. */
const SEARCH_LINES = 2000;
// A line the outline reads or that can turn later lines into code or back
// (a heading, a fence), with up to three spaces before it.
const OUTLINE_LINE = /^[^\S\n]{0,3}(?:#|```|~~~)/m;

/**
 * Where the blank-line piece holding `pos` starts: just after the first
 * separator ("\n\n") of the run of line breaks before it, as a split of the
 * whole text on separators from its start cuts it; 0 in the first piece;
 * null when no blank line comes within `SEARCH_LINES`.
 */
function pieceStart(doc: Text, pos: number): number | null {
  const at = doc.lineAt(pos).number;
  for (let n = at - 1; n >= 1 && n >= at - SEARCH_LINES; n--) {
    if (doc.line(n).length > 0) continue;
    // A blank line: go back to the first of its run.
    let k = n;
    while (k > 1 && doc.line(k - 1).length === 0) k--;
    if (k === 1) return 0;
    // The run's breaks start at the end of the line before it (a character
    // that is no line break, so the split's separator starts there).
    return doc.line(k - 1).to + 2;
  }
  return at - SEARCH_LINES <= 1 ? 0 : null;
}

/**
 * Where the piece holding `pos` ends: at a separator whose run of line
 * breaks starts after `pos` at the end of a line with text; the text's
 * length in the last piece; null when none comes within `SEARCH_LINES`.
 */
function pieceEnd(doc: Text, pos: number): number | null {
  const at = doc.lineAt(pos).number;
  for (let n = at + 1; n <= doc.lines && n <= at + SEARCH_LINES; n++) {
    const line = doc.line(n);
    if (line.length > 0) continue;
    const before = doc.line(n - 1);
    if (before.length > 0 && before.to > pos) return before.to;
  }
  return at + SEARCH_LINES >= doc.lines ? doc.length : null;
}

/**
 * How the editor's text `after` differs from the tab's text `before`, given
 * the stretch its edits touched. Both texts agree outside the stretch, so
 * whole blank-line pieces around it add up to the same counts in both except
 * for the pieces inside.
 */
export function summariseSourceEdit(before: Text, after: Text, s: EditedStretch): SourceSummary {
  if (before === after) return { kind: 'same' };
  const head = Math.min(s.head, before.length, after.length);
  const tail = Math.min(s.tail, before.length - head, after.length - head);
  const start = pieceStart(before, head);
  const endBefore = pieceEnd(before, before.length - tail);
  if (start === null || endBefore === null) return { kind: 'text' };
  // The same place in the editor's text: the ends agree.
  const endAfter = endBefore === before.length ? after.length : endBefore - before.length + after.length;
  if (endBefore - start + (endAfter - start) > SUMMARY_MAX_CHARS) return { kind: 'text' };
  const was = before.sliceString(start, endBefore);
  const now = after.sliceString(start, endAfter);
  if (was === now) return { kind: 'same' };
  // An empty piece counts differently from none: the text settles it.
  if (!was || !now || OUTLINE_LINE.test(was) || OUTLINE_LINE.test(now)) return { kind: 'text' };
  const delta = emptyDelta();
  addBlockDelta(delta, now, 1);
  addBlockDelta(delta, was, -1);
  // The outline gives each heading its line: lines added or removed move them.
  if (delta.lines !== 0) return { kind: 'text' };
  for (const src of Object.keys(delta.images)) if (delta.images[src] === 0) delete delta.images[src];
  return { kind: 'counts', delta };
}
