// The source editor: the tab's Markdown as plain text in a code editor with
// Markdown highlighting, line numbers and per-language highlighting of fenced
// code (each language's highlighter loads when first shown). Every change
// reaches the tab at once.
import { useEffect, useRef } from 'react';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { markdown } from '@codemirror/lang-markdown';
import { bracketMatching, defaultHighlightStyle, indentOnInput, syntaxHighlighting } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { Compartment, EditorState, Text, type Extension } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import { EditorView, drawSelection, highlightActiveLine, keymap, lineNumbers } from '@codemirror/view';
import { forgetMatches, initialFindState } from '../pane/handleFind';
import { createSourceHandle } from './sourceHandle';
import type { SourceEditorProps } from './sourceTypes';
import './source.css';

const baseTheme = EditorView.theme({
  '&': { height: '100%', fontSize: 'calc(14px * var(--doc-zoom, 1))', background: 'transparent' },
  '.cm-content': { fontFamily: '"Cascadia Code", Consolas, monospace', padding: '24px 0', lineHeight: '1.7' },
  '.cm-gutters': { background: 'transparent', border: 'none' },
});

const darkTheme = (dark: boolean): Extension => (dark ? oneDark : []);

/** The fixed extensions, in order, with the update listener and the theme slot. */
export function sourceExtensions(onDocChange: (view: EditorView) => void, theme: Compartment, dark: boolean): Extension[] {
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
      if (u.docChanged) onDocChange(u.view);
    }),
    theme.of(darkTheme(dark)),
    baseTheme,
  ];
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
    let edited = false;
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc,
        selection: { anchor: Math.max(0, Math.min(doc.length, p.initialCursorOffset)) },
        extensions: sourceExtensions(
          (v) => {
            edited = true;
            forgetMatches(find);
            propsRef.current.onChange(v.state.doc.toString());
          },
          themeRef.current,
          p.dark,
        ),
      }),
    });
    viewRef.current = view;
    view.focus();
    p.onReady(createSourceHandle(view, find));
    return () => {
      // The last text once more; without an edit the tab keeps its own text
      // (with its own line ends), so an unedited document stays clean.
      if (edited) propsRef.current.onChange(view.state.doc.toString());
      viewRef.current = null;
      view.destroy();
    };
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: themeRef.current.reconfigure(darkTheme(props.dark)) });
  }, [props.dark]);

  return <div className="source-cm" ref={host} />;
}
