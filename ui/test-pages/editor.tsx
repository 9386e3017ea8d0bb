// A page with the real tabs model, editor area and panes, driven by the
// browser tests and the benchmark through `window.__vt`.
import { useEffect, useReducer } from 'react';
import { createRoot } from 'react-dom/client';
import { createTab, isDirty, tabsReducer, type TabsAction, type TabsState } from '../src/editor/tabs';
import { EditorArea, useEditorArea, type EditorAreaApi } from '../src/editor/pane/editorArea';
import { editorCommands } from '../src/editor/wysiwyg/editorCommands';
import { createEditor } from '../src/editor/wysiwyg/editorSetup';
import { getMarkdown } from '../src/editor/wysiwyg/markdownIO';
import { prepareChunkedLoad, splitIntoChunks } from '../src/editor/pane/chunks';
import { regexBudget } from '../src/editor/pane/findRegexBudget';
import { findMatchesInText, isRegexSettled } from '../src/editor/pane/findText';
// The window's own style sheet, so that pieces drawn over the text (the table
// tool bar, its bubbles) stand and take clicks as they do in the app.
import '../src/styles/app.css';

interface TestApi {
  state: TabsState;
  area: EditorAreaApi;
  dispatch: (a: TabsAction) => void;
  open: (content: string, id?: string) => string;
  isDirty: (id: string) => boolean;
  editorMarkdown: (id: string) => string | null;
  renders: number;
  lib: Record<string, unknown>;
}

declare global {
  interface Window {
    __vt: TestApi;
  }
}

const api = { renders: 0, lib: { createEditor, editorCommands, getMarkdown, prepareChunkedLoad, splitIntoChunks, regexBudget, findMatchesInText, isRegexSettled } } as TestApi;
window.__vt = api;

function Harness() {
  const [state, dispatch] = useReducer(tabsReducer, { tabs: [], activeId: null });
  const area = useEditorArea(state, dispatch);
  api.state = state;
  api.area = area;
  api.dispatch = dispatch;
  api.open = (content, id) => {
    const tab = createTab({ content, id });
    dispatch({ type: 'open', tab });
    return tab.id;
  };
  api.isDirty = (id) => {
    const t = api.state.tabs.find((x) => x.id === id);
    return t ? isDirty(t) : false;
  };
  api.editorMarkdown = (id) => {
    const h = area.handleOf(id);
    return h?.editor ? getMarkdown(h.editor) : null;
  };
  useEffect(() => {
    api.renders++;
  });
  return <EditorArea state={state} area={area} />;
}

createRoot(document.getElementById('root')!).render(<Harness />);
