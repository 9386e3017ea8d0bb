// The source editor's handle over its code-editor view: cursor anchors, line
// jumps and the find operations over the whole text.
import { EditorSelection, type Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { anchorFromText } from '../pane/anchors';
import type { FindMatch, FindOptions } from '../pane/findEngine';
import { findMatchesInText } from '../pane/findText';
import type { SourceEditorHandle } from './sourceTypes';

export interface SourceFind {
  matches: FindMatch[];
  current: number;
  query: string;
  opts: FindOptions | null;
}

export const initialSourceFind = (): SourceFind => ({ matches: [], current: -1, query: '', opts: null });

/** Forgets the matches; every change of the text calls it. */
export function forgetMatches(find: SourceFind): void {
  find.matches = [];
  find.current = -1;
}

export function createSourceHandle(view: EditorView, find: SourceFind): SourceEditorHandle {
  // The whole text of the last document read (documents never change in place).
  let lastText: { doc: Text; text: string } | null = null;
  const textNow = () => {
    const doc = view.state.doc;
    if (lastText?.doc !== doc) lastText = { doc, text: doc.toString() };
    return lastText.text;
  };
  const findAll = (query: string, opts: FindOptions) => {
    const matches = findMatchesInText(textNow(), query, opts);
    find.matches = matches;
    find.current = matches.length > 0 ? 0 : -1;
    find.query = query;
    find.opts = opts;
    return matches.length;
  };
  const rerunIfCleared = () => {
    if (find.matches.length === 0 && find.query && find.opts) findAll(find.query, find.opts);
  };

  return {
    jumpToLine: (n) => {
      const doc = view.state.doc;
      const line = doc.line(Math.max(1, Math.min(doc.lines, n + 1)));
      view.dispatch({ selection: { anchor: line.from }, effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
      view.focus();
    },
    getAnchor: () => anchorFromText(view.state.doc.toString(), view.state.selection.main.head),
    focus: () => view.focus(),
    hasSelection: () => !view.state.selection.main.empty,
    findAll,
    gotoMatch: (index) => {
      rerunIfCleared();
      const n = find.matches.length;
      if (n === 0) return -1;
      const i = ((index % n) + n) % n;
      const m = find.matches[i];
      view.dispatch({
        selection: EditorSelection.single(m.from, m.to),
        effects: EditorView.scrollIntoView(m.from, { y: 'center' }),
      });
      find.current = i;
      view.focus();
      return i;
    },
    replaceCurrent: (text) => {
      rerunIfCleared();
      if (find.current < 0 || !find.opts) return false;
      const m = find.matches[find.current];
      if (!m) return false;
      view.dispatch({ changes: { from: m.from, to: m.to, insert: text } });
      view.focus();
      forgetMatches(find);
      return true;
    },
    replaceAll: (text) => {
      rerunIfCleared();
      const n = find.matches.length;
      if (n === 0) return 0;
      // All ranges refer to the text before the change: one transaction, one undo step.
      view.dispatch({ changes: find.matches.map((m) => ({ from: m.from, to: m.to, insert: text })) });
      view.focus();
      forgetMatches(find);
      return n;
    },
    clearFind: () => forgetMatches(find),
    searchText: textNow,
  };
}
