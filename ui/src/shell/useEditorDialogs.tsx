// The editor dialogs the controller opens: the link dialog, and the image
// link and image size dialogs of the image under the context menu. The
// feature draws them itself from the data they were opened with.
import { useMemo, useRef } from 'react';
import { ImageLinkDialog, ImageSizeDialog, LinkDialog } from '../dialogs/EditorDialogs';
import { acceptableLink } from './linkAddress';
import { editorCommands, focusEditor, type Editor } from '../editor/editorActions';
import { applyImageLink, applyImageSize, type ImageDialogPorts } from './imageDialogSteps';
import { closeModal, openModal, type ModalDrawers, type ModalsAction, type ModalsState } from './modals';
import type { Feature } from '../common/feature';
import type { Store } from '../common/store';

export type EditorDialogs = Feature<{ link(): void }, ModalDrawers<'link' | 'imageLink' | 'imageSize'>>;

export function useEditorDialogs(
  modals: Store<ModalsState, ModalsAction>,
  activeEditor: () => Editor | null,
  images?: ImageDialogPorts,
): EditorDialogs {
  // The latest ports, so the dialogs' answers need not be made anew with them.
  const imagesRef = useRef(images);
  imagesRef.current = images;
  return useMemo(() => {
    const submitLink = (input: string) => {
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
    };
    return {
      actions: {
        link: () => {
          if (activeEditor()) modals.dispatch(openModal('link', true));
        },
      },
      drawers: {
        link: (_open, close) => <LinkDialog onSubmit={submitLink} onCancel={close} />,
        // The answers apply to the image the dialog was opened on.
        imageLink: (opened, close) => (
          <ImageLinkDialog
            src={opened.src}
            linkHref={opened.href}
            onSubmit={(src, href) => {
              close();
              if (imagesRef.current) applyImageLink(opened, src, href, imagesRef.current);
            }}
            onCancel={close}
          />
        ),
        imageSize: (opened, close) => (
          <ImageSizeDialog
            current={opened.width}
            onSubmit={(width) => {
              close();
              if (imagesRef.current) applyImageSize(opened, width, imagesRef.current);
            }}
            onCancel={close}
          />
        ),
      },
    };
  }, [modals, activeEditor]);
}
