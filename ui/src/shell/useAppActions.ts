// The window's one action map (menus; the shortcuts take the same actions
// through `shortcutActionsOf`). Every flow that saves takes what was typed
// last first: the editor reports its text shortly after the last keystroke.
import { useCallback, useMemo, type Dispatch, type SetStateAction } from 'react';
import { errorText, type Documents } from '../editor/documents';
import { activeTab, type TabsAction, type TabsState } from '../editor/tabs';
import { editorCommands, focusEditor, insertMathBlock, insertMermaidBlock, redoCommand, undoCommand, type Editor } from '../editor/editorActions';
import type { EditorCommand, MenuActions } from './menus';
import { openModal, type ModalsAction, type ModalsState } from './modals';
import { zoomIn, zoomOut } from './shortcuts';
import type { Store } from '../common/store';

export interface AppActionsDeps {
  docs: Documents;
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  /** The active tab's WYSIWYG editor, if it has one. */
  activeEditor(): Editor | null;
  registerFileAssociation(): Promise<string>;
  showError(text: string | null): void;
  setZoom: Dispatch<SetStateAction<number>>;
  /** Opens a document in a window of its own (the desktop shell's; the menu disables it elsewhere). */
  openInNewWindow: (path: string) => void;
  toggleAutosave(): void;
}

/** Runs an editor command on the editor, then gives it the focus. */
export function runEditorCommand(editor: Editor, cmd: EditorCommand, payload?: unknown): void {
  if (cmd === 'undo') undoCommand(editor);
  else if (cmd === 'redo') redoCommand(editor);
  else if (cmd === 'heading') editorCommands.heading(editor, payload as number);
  else if (cmd === 'insertTable') editorCommands.insertTable(editor, 3, 3);
  else if (cmd === 'insertMathBlock') insertMathBlock(editor);
  else if (cmd === 'insertMermaidBlock') insertMermaidBlock(editor);
  else editorCommands[cmd](editor);
  try {
    focusEditor(editor);
  } catch {
    /* the editor went away */
  }
}

/** The window's own actions; the features add theirs beside them. */
export type BaseActions = Pick<
  MenuActions,
  | 'newDocument' | 'openFile' | 'openRecent' | 'save' | 'saveAs' | 'closeTab' | 'zoomIn' | 'zoomOut' | 'zoomReset'
  | 'cut' | 'copy' | 'selectAll' | 'shortcuts' | 'about' | 'fileAssociation' | 'openInNewWindow'
  | 'toggleAutosave' | 'editorCommand'
>;

export function useAppActions(d: AppActionsDeps): { actions: BaseActions; saveTab(id: string, saveAs: boolean): void } {
  const { docs, tabs, modals, activeEditor, registerFileAssociation, showError, setZoom, openInNewWindow, toggleAutosave } =
    d;

  const saveTab = useCallback(
    (id: string, saveAs: boolean) => {
      const t = docs.takePendingText(id);
      if (t) void docs.saveDocument(t, saveAs);
    },
    [docs],
  );

  const actions = useMemo((): BaseActions => {
    const saveActive = (saveAs: boolean) => {
      const id = tabs.getState().activeId;
      if (id) saveTab(id, saveAs);
    };
    const fileAssociation = async () => {
      try {
        const message = await registerFileAssociation();
        modals.dispatch(openModal('info', { title: '文件关联', message }));
      } catch (e) {
        showError(errorText(e));
      }
    };
    return {
      newDocument: docs.newDocument,
      openFile: () => void docs.openFileDialog(),
      openRecent: (p) => void docs.openDocument(p),
      save: () => saveActive(false),
      saveAs: () => saveActive(true),
      closeTab: () => {
        const t = activeTab(tabs.getState());
        if (t) docs.closeTab(t.id);
      },
      zoomIn: () => setZoom(zoomIn),
      zoomOut: () => setZoom(zoomOut),
      zoomReset: () => setZoom(1),
      cut: () => document.execCommand('cut'),
      copy: () => document.execCommand('copy'),
      selectAll: () => document.execCommand('selectAll'),
      shortcuts: () => modals.dispatch(openModal('shortcuts', true)),
      about: () => modals.dispatch(openModal('about', true)),
      fileAssociation: () => void fileAssociation(),
      openInNewWindow: () => {
        const path = activeTab(tabs.getState())?.path;
        if (path) openInNewWindow(path);
      },
      toggleAutosave,
      editorCommand: (cmd, payload) => {
        const editor = activeEditor();
        if (editor) runEditorCommand(editor, cmd, payload);
      },
    };
  }, [docs, tabs, modals, registerFileAssociation, showError, setZoom, saveTab, activeEditor, openInNewWindow, toggleAutosave]);

  return useMemo(() => ({ actions, saveTab }), [actions, saveTab]);
}
