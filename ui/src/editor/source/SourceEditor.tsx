// The source editor: the tab's Markdown as plain text in a code editor with
// Markdown highlighting, line numbers and per-language highlighting of fenced
// code (each language's highlighter loads when first shown).
//
// A change costs the tab nothing but a flag and a few numbers: the first
// change after the last report says the tab holds an edit
// (`onEditPending(true)`, the dirty dot), and each change widens the stretch
// the edits touched. The text itself is copied out of the editor only when a
// flow takes it through the handle's `flushText` (save, mode switch, drafts,
// close, export) and when the editor goes. When typing pauses
// (`REPORT_DELAY_MS`) the tab hears how the counts moved, from the pieces
// around the edited stretch alone (`onEditCounts`, see sourceSummary.ts), or
// the text where the outline could change or the stretch is long. Back at the
// text last reported by then (typed and undone), `onEditPending(false)`
// comes instead.
import { useEffect, useRef } from 'react';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { markdown } from '@codemirror/lang-markdown';
import { bracketMatching, defaultHighlightStyle, indentOnInput, syntaxHighlighting } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { Compartment, EditorState, Text, type ChangeSet, type Extension } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import { EditorView, drawSelection, highlightActiveLine, keymap, lineNumbers } from '@codemirror/view';
import { forgetMatches, initialFindState } from '../pane/handleFind';
import { REPORT_DELAY_MS } from '../pane/reportDelay';
import { createSourceHandle } from './sourceHandle';
import { summariseSourceEdit, untouched, widenStretch } from './sourceSummary';
import type { SourceEditorProps } from './sourceTypes';
import type { CursorLineCol } from '../wysiwyg/editorSetup';
import './source.css';

const baseTheme = EditorView.theme({
  '&': { height: '100%', fontSize: 'calc(14px * var(--doc-zoom, 1))', background: 'transparent' },
  '.cm-content': { fontFamily: '"Cascadia Code", Consolas, monospace', padding: '24px 0', lineHeight: '1.7' },
  '.cm-gutters': { background: 'transparent', border: 'none' },
});

const darkTheme = (dark: boolean): Extension => (dark ? oneDark : []);

/** The fixed extensions, in order, with the update listener and the theme slot. */
export function sourceExtensions(
  onDocChange: (view: EditorView, changes: ChangeSet, before: Text) => void,
  theme: Compartment,
  dark: boolean,
  onSelection?: (view: EditorView) => void,
): Extension[] {
  return [
    lineNumbers(),
    highlightActiveLine(),
    drawSelection(),
    history(),
    indentOnInput(),
    bracketMatching(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
    markdown({ codeLanguages: languages }),
    EditorView.lineWrapping,
    EditorView.updateListener.of((u) => {
      if (u.docChanged) onDocChange(u.view, u.changes, u.startState.doc);
      if (onSelection && (u.selectionSet || u.docChanged)) onSelection(u.view);
    }),
    theme.of(darkTheme(dark)),
    baseTheme,
  ];
}

/** Line (1-based) and column (1 plus the offset in the line) of the selection's head. */
export function sourceLineCol(state: EditorState): CursorLineCol {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  return { line: line.number, col: head - line.from + 1 };
}

export function SourceEditor(props: SourceEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const themeRef = useRef(new Compartment());
  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => {
    const p = propsRef.current;
    const find = initialFindState();
    // The code editor splits lines on "\r\n", "\r" and "\n" and holds "\n";
    // the offset given is one in that text.
    const doc = Text.of(p.initialText.split(/\r\n?|\n/));
    // The text the tab holds (as the editor splits it); a document equal to it is no edit.
    let reported: Text = doc;
    // What the edits since the last report touched.
    let stretch = untouched(doc);
    // A text with other line ends than "\n" is reported as it is: counts
    // taken from the editor's lines would not be those of the tab's text.
    const ownLineEnds = p.initialText.indexOf('\r') < 0;
    let pending = false;
    let edited = false;
    let timer = 0;
    const setPending = (on: boolean) => {
      if (pending === on) return;
      pending = on;
      propsRef.current.onEditPending?.(on);
    };
    // Hands the text to the tab if it holds an edit the tab has not got; returns whether it did.
    const flushText = (): boolean => {
      if (timer) window.clearTimeout(timer);
      timer = 0;
      if (!pending) return false;
      const now = view.state.doc;
      if (now === reported || now.eq(reported)) {
        setPending(false);
        return false;
      }
      reported = now;
      stretch = untouched(now);
      pending = false;
      edited = true;
      propsRef.current.onChange(now.toString());
      return true;
    };
    // A pause in typing: how the counts moved, or the text where the tab needs it.
    const summarise = () => {
      timer = 0;
      if (!pending) return;
      const onCounts = propsRef.current.onEditCounts;
      const now = view.state.doc;
      const summary = ownLineEnds && onCounts ? summariseSourceEdit(reported, now, stretch) : { kind: 'text' as const };
      if (summary.kind === 'same') {
        stretch = untouched(now);
        reported = now;
        setPending(false);
      } else if (summary.kind === 'counts') {
        onCounts?.(summary.delta);
      } else {
        flushText();
      }
    };
    // The status bar's line and column: one report per frame, of the newest selection.
    let cursorFrame = 0;
    const reportCursor = () => {
      if (cursorFrame || !propsRef.current.onCursor) return;
      cursorFrame = requestAnimationFrame(() => {
        cursorFrame = 0;
        if (viewRef.current !== view) return;
        propsRef.current.onCursor?.(sourceLineCol(view.state));
      });
    };
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc,
        selection: { anchor: Math.max(0, Math.min(doc.length, p.initialCursorOffset)) },
        extensions: sourceExtensions(
          (_view, changes, before) => {
            forgetMatches(find);
            stretch = widenStretch(stretch, changes, before);
            setPending(true);
            if (timer) window.clearTimeout(timer);
            timer = window.setTimeout(summarise, REPORT_DELAY_MS);
          },
          themeRef.current,
          p.dark,
          () => reportCursor(),
        ),
      }),
    });
    viewRef.current = view;
    view.focus();
    reportCursor();
    p.onReady(createSourceHandle(p.tabId, view, find, flushText));
    return () => {
      // The last text once more; without an edit the tab keeps its own text
      // (with its own line ends), so an unedited document stays clean.
      flushText();
      if (edited) propsRef.current.onChange(view.state.doc.toString());
      if (cursorFrame) cancelAnimationFrame(cursorFrame);
      viewRef.current = null;
      view.destroy();
    };
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: themeRef.current.reconfigure(darkTheme(props.dark)) });
  }, [props.dark]);

  return <div className="source-cm" ref={host} />;
}
