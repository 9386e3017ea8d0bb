// Brings the editor to a search hit: the hit's line of the Markdown text is
// found in the editor's document as the same occurrence of the query (the
// k-th occurrence in the text is the k-th in the document), selected and
// scrolled into view. Runs once per click, never on typing. The selection
// class comes with the editor's own code (already loaded once there is a view
// to jump in), so the window's first script does not carry it.
import type { EditorView } from '@milkdown/kit/prose/view';

function occurrences(text: string, query: string): number[] {
  const out: number[] = [];
  if (!query) return out;
  const hay = text.toLowerCase();
  const needle = query.toLowerCase();
  for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + needle.length)) out.push(i);
  return out;
}

/** How many occurrences of the query come before the hit's line (1-based). */
export function occurrenceIndexOfLine(markdown: string, query: string, line: number): number {
  const lines = markdown.split('\n');
  let n = 0;
  for (let i = 0; i < Math.min(line - 1, lines.length); i++) n += occurrences(lines[i], query).length;
  return n;
}

/** The document range of the k-th occurrence (the last one when there are
 *  fewer), or null when the query does not occur as text. */
export function occurrenceRange(view: EditorView, query: string, k: number): { from: number; to: number } | null {
  let seen = 0;
  let last: { from: number; to: number } | null = null;
  let found: { from: number; to: number } | null = null;
  view.state.doc.descendants((node, pos) => {
    if (found) return false;
    if (!node.isTextblock) return true;
    // Offsets of the block's text mapped back to document positions.
    let text = '';
    const at: number[] = [];
    node.forEach((child, offset) => {
      if (!child.isText) return;
      for (let i = 0; i < child.text!.length; i++) at.push(pos + 1 + offset + i);
      text += child.text!;
    });
    for (const i of occurrences(text, query)) {
      const range = { from: at[i], to: at[i + query.length - 1] + 1 };
      if (seen === k) {
        found = range;
        return false;
      }
      seen += 1;
      last = range;
    }
    return false;
  });
  return found ?? last;
}

/** Selects the k-th occurrence and scrolls it into view; false when there is
 *  none (or the view has gone meanwhile). */
export async function selectOccurrence(view: EditorView, query: string, k: number): Promise<boolean> {
  const { TextSelection } = await import('@milkdown/kit/prose/state');
  if (view.isDestroyed) return false;
  const range = occurrenceRange(view, query, k);
  if (!range) return false;
  const { state } = view;
  view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, range.from, range.to)).scrollIntoView());
  view.focus();
  return true;
}
