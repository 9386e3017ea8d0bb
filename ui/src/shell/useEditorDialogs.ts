// The editor dialogs the controller opens: the link dialog, and the image
// link and image size dialogs of the image under the context menu.
import { useMemo, useRef } from 'react';
import { acceptableLink } from './linkAddress';
import { editorCommands, focusEditor, type Editor } from '../editor/editorActions';
import { applyImageLink, applyImageSize, type ImageDialogPorts } from './imageDialogSteps';
import { closeModal, openModal, type ModalData, type ModalsAction, type ModalsState } from './modals';
import type { Feature } from '../common/feature';
import type { Store } from '../common/store';

export interface EditorDialogs extends Feature<{ link(): void }> {
  submitLink(input: string): void;
  submitImageLink(src: string, href: string): void;
  submitImageSize(width: string | null): void;
}

export function useEditorDialogs(
  modals: Store<ModalsState, ModalsAction>,
  activeEditor: () => Editor | null,
  images?: ImageDialogPorts,
): EditorDialogs {
  // The latest ports, so the dialogs' answers need not be made anew with them.
  const imagesRef = useRef(images);
  imagesRef.current = images;
  return useMemo(() => {
    // The dialog's data as it was opened, taken as the dialog closes.
    const take = <K extends 'imageLink' | 'imageSize'>(kind: K): ModalData[K] | undefined => {
      const data = modals.getState()[kind] as ModalData[K] | undefined;
      modals.dispatch(closeModal(kind));
      return data;
    };
    return {
      actions: {
        link: () => {
          if (activeEditor()) modals.dispatch(openModal('link', true));
        },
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
      submitImageLink: (src: string, href: string) => {
        const opened = take('imageLink');
        if (opened && imagesRef.current) applyImageLink(opened, src, href, imagesRef.current);
      },
      submitImageSize: (width: string | null) => {
        const opened = take('imageSize');
        if (opened && imagesRef.current) applyImageSize(opened, width, imagesRef.current);
      },
    };
  }, [modals, activeEditor]);
}
