// The window's image entry points bound to its tabs, panes and preferences:
// the automatic upload after an image is stored, inserting an image or an
// attachment from the menu, uploading the image under the context menu, and
// the S3 upload settings, whose dialog the feature draws.
import { useEffect, useMemo, useRef, type ReactNode } from 'react';
import * as platform from '../bridge/platform';
import { editorCommands, focusEditor, insertLinkedText } from '../editor/editorActions';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import { activeTab, type TabsAction, type TabsState } from '../editor/tabs';
import type { Feature } from '../common/feature';
import type { UiPreferences } from '../common/preferences';
import type { Store } from '../common/store';
import { autoUploadImage } from './autoUpload';
import { keepImagesOfOpenTabs } from './resolve';
import { toS3Config, type S3Settings } from '../imageRules/classify';
import { insertAttachmentFlow, insertImageFlow, uploadImageFromMenu, type InsertPorts } from './insertFlows';
import { s3Usable } from './useDocumentUpload';
import { S3SettingsDialog } from './S3SettingsDialog';
import { s3SaveDeps, saveS3Settings } from './s3Settings';

export interface ImageFlowsDeps {
  desktop: boolean;
  tabs: Store<TabsState, TabsAction>;
  area(): EditorAreaApi;
  s3(): S3Settings;
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
  openS3Settings(): void;
  showNotice(text: string): void;
  showError(text: string): void;
}

export interface ImageActions {
  /** Inserts an image picked from disk (or the page's file picker). */
  image(): void;
  /** Inserts a linked file; the desktop shell's only (the menu disables it elsewhere). */
  attachment(): void;
  /** Opens the S3 upload settings. */
  s3Settings(): void;
}

/** The S3 settings dialog, drawn while the window's dialogs state has it open. */
export interface ImageDrawers {
  s3Settings(open: true, close: () => void): ReactNode;
}

export interface ImageFlows extends Feature<ImageActions, ImageDrawers> {
  /** Starts the automatic upload of an image just stored for the tab. */
  autoUpload(tabId: string, docPath: string | null, src: string): void;
  uploadImage(src: string): void;
}

export function useImageFlows(deps: ImageFlowsDeps): ImageFlows {
  const ref = useRef(deps);
  ref.current = deps;
  const { desktop, tabs } = deps;
  // A closed document's pictures leave the page with its tab.
  useEffect(() => keepImagesOfOpenTabs(tabs), [tabs]);
  return useMemo(() => {
    const d = () => ref.current;
    const uploads = {
      settings: () => toS3Config(d().s3()),
      uploadFile: platform.s3UploadImage,
      uploadBase64: platform.s3UploadBase64,
    };
    const usable = (s3: S3Settings) => s3Usable(s3, desktop);
    const replace = (tabId: string, from: string, to: string) => d().area().handleOf(tabId)?.replaceImageSrc(from, to) ?? 0;
    const active = () => {
      const t = activeTab(d().tabs.getState());
      return t ? { id: t.id, path: t.path } : null;
    };
    const editorOf = (tabId: string) => d().area().handleOf(tabId)?.editor ?? null;
    const autoUpload = (tabId: string, docPath: string | null, src: string) =>
      void autoUploadImage(docPath, src, {
        ...uploads,
        desktop,
        s3: () => d().s3(),
        usable,
        replace: (from, to) => replace(tabId, from, to),
        notify: (text) => d().showNotice(text),
        wait: (ms) => new Promise((r) => setTimeout(r, ms)),
      });
    const insertPorts: InsertPorts = {
      desktop,
      activeTab: active,
      sourceMode: () => d().area().sourceMode,
      pickImageFile: platform.pickImageFile,
      pickAnyFile: platform.pickAnyFile,
      browserPickImage: platform.browserPickImage,
      copyToAssets: platform.copyToAssets,
      insertImage: (tabId, src, alt) => {
        const editor = editorOf(tabId);
        if (!editor) return;
        editorCommands.image(editor, src, alt);
        focusEditor(editor);
      },
      insertLinkedText: (tabId, text, href) => {
        const editor = editorOf(tabId);
        if (editor) insertLinkedText(editor, text, href);
      },
      autoUpload,
      showError: (text) => d().showError(text),
    };
    return {
      autoUpload,
      actions: {
        image: () => void insertImageFlow(insertPorts),
        attachment: () => {
          if (desktop) void insertAttachmentFlow(insertPorts);
        },
        s3Settings: () => d().openS3Settings(),
      },
      drawers: {
        s3Settings: (_open: true, close: () => void) => (
          <S3SettingsDialog
            initial={d().s3()}
            onClose={close}
            onSave={(values) => {
              close();
              void saveS3Settings(values, s3SaveDeps(d().setPrefs, (text) => d().showNotice(text)));
            }}
          />
        ),
      },
      uploadImage: (src: string) =>
        void uploadImageFromMenu(src, {
          ...uploads,
          activeTab: active,
          s3: () => d().s3(),
          usable,
          openS3Settings: () => d().openS3Settings(),
          replace,
          showNotice: (text) => d().showNotice(text),
          showError: (text) => d().showError(text),
        }),
    };
  }, [desktop]);
}
