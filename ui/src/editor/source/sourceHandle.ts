// The source editor's handle over its code-editor view: cursor anchors, line
// jumps and the find operations over the whole text.
import { EditorSelection, type Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { anchorFromText } from '../pane/anchors';
import { findFieldWithKeyboard } from '../pane/findEngine';
import { findMatchesInText, lowerSameLength } from '../pane/findText';
import { timed } from '../pane/findTiming';
import { findSteps, forgetMatches, type FindState } from '../pane/handleFind';
import type { SourceEditorHandle } from './sourceTypes';

export function createSourceHandle(
  tabId: string,
  view: EditorView,
  find: FindState,
  flushText: () => boolean = () => false,
): SourceEditorHandle {
  // The whole text of the last document read, and that text lowered once a
  // search without case asked for it (documents never change in place).
  let lastText: { doc: Text; text: string; lower: string | null } | null = null;
  const readNow = () => {
    const doc = view.state.doc;
    if (lastText?.doc !== doc) lastText = { doc, text: doc.toString(), lower: null };
    return lastText;
  };
  const textNow = () => readNow().text;
  const lowerNow = () => {
    const read = readNow();
    return (read.lower ??= lowerSameLength(read.text));
  };
  const steps = findSteps(find, {
    search: (query, opts) => timed('find:match', () => findMatchesInText(textNow(), query, opts, lowerNow)),
    select: (m) => {
      timed('find:select', () =>
        view.dispatch({
          selection: EditorSelection.single(m.from, m.to),
          effects: EditorView.scrollIntoView(m.from, { y: 'center' }),
        }),
      );
      // As in the rich editor: the find bar's field keeps the keyboard it
      // would take straight back, and a long document is not restyled twice.
      if (!findFieldWithKeyboard()) timed('find:focus', () => view.focus());
    },
    replace: (matches, text) => {
      // All ranges refer to the text before the change: one transaction, one undo step.
      view.dispatch({ changes: matches.map((m) => ({ from: m.from, to: m.to, insert: text })) });
      view.focus();
    },
  });

  return {
    tabId,
    jumpToLine: (n) => {
      const doc = view.state.doc;
      const line = doc.line(Math.max(1, Math.min(doc.lines, n + 1)));
      view.dispatch({ selection: { anchor: line.from }, effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
      view.focus();
    },
    getAnchor: () => anchorFromText(view.state.doc.toString(), view.state.selection.main.head),
    focus: () => view.focus(),
    hasSelection: () => !view.state.selection.main.empty,
    ...steps,
    clearFind: () => forgetMatches(find),
    searchText: textNow,
    flushText,
  };
}
