// The editor dialogs the controller opens: the link dialog for now.
import { useMemo } from 'react';
import { acceptableLink } from '../dialogs/linkAddress';
import { editorCommands, focusEditor, type Editor } from '../editor/editorActions';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import type { Store } from './store';

export interface EditorDialogs {
  openLinkDialog(): void;
  submitLink(input: string): void;
}

export function useEditorDialogs(modals: Store<ModalsState, ModalsAction>, activeEditor: () => Editor | null): EditorDialogs {
  return useMemo(
    () => ({
      openLinkDialog: () => {
        if (activeEditor()) modals.dispatch(openModal('link', true));
      },
      submitLink: (input: string) => {
        modals.dispatch(closeModal('link'));
        const href = acceptableLink(input);
        const editor = activeEditor();
        if (!href || !editor) return;
        editorCommands.link(editor, href);
        try {
          focusEditor(editor);
        } catch {
          /* the editor went away */
        }
      },
    }),
    [modals, activeEditor],
  );
}
