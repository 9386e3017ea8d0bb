// The editor's code (Milkdown, ProseMirror and the wysiwyg modules) is loaded
// on its own, once the window has painted its first frame: the shell, the
// bridge and the start-up calls come first. Everything outside editor/ that
// needs the editor goes through here or through editorActions.ts.
import type * as Commands from './wysiwyg/editorCommands';
import type * as Pane from './pane/EditorPane';
import { nextFrame } from './nextFrame';

export interface EditorCode {
  commands: typeof Commands;
  pane: typeof Pane;
}

let loaded: EditorCode | null = null;
let loading: Promise<EditorCode> | null = null;

/** Loads the editor's code after the next painted frame; every call shares one load. */
export function loadEditorCode(): Promise<EditorCode> {
  loading ??= nextFrame()
    .then(() => import('./editorModules'))
    .then(({ commands, pane }) => (loaded = { commands, pane }));
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

/** The editor's code if it has loaded, else null. */
export function loadedEditorCode(): EditorCode | null {
  return loaded;
}

/** The editor's code once loaded. Whoever holds an editor has it: editors are made by that code. */
export function editorCode(): EditorCode {
  if (!loaded) throw new Error('the editor code has not loaded yet');
  return loaded;
}
