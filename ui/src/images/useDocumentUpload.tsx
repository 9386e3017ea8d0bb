// "上传文档图片到 S3": every image of the active document that is a local file
// or inline data goes to S3, one at a time, and its references are replaced.
import { useCallback, useMemo, useRef, useState } from 'react';
import type { Feature } from '../common/feature';
import * as bridge from '../bridge/platform';
import type { Editor } from '@milkdown/kit/core';
import { listImageSources, replaceImageSource } from '../editor/editorActions';
import { isS3ConfigUsable, toS3Config, type S3Settings } from '../imageRules/classify';
import { UploadProgressDialog } from './UploadProgressDialog';
import { batchSources, runUploadBatch, type UploadProgress } from './upload';

export const FILL_S3_FIRST = '先把 S3 配置填好，再上传图片';

/** Usable settings, counting a secret kept by the host for them. */
export async function s3Usable(s3: S3Settings, desktop: boolean): Promise<boolean> {
  if (isS3ConfigUsable(s3)) return true;
  if (!desktop || !isS3ConfigUsable(s3, true)) return false;
  try {
    return (await bridge.s3SecretStatus(toS3Config(s3))).stored;
  } catch {
    return false;
  }
}

export interface DocumentUploadActions {
  /** Uploads the active document's local and inline images, with a progress dialog. */
  uploadImages(): void;
}

export function useDocumentUpload(opts: {
  desktop: boolean;
  s3(): S3Settings;
  active(): { path: string | null; editor: Editor | null } | null;
  sourceMode(): boolean;
  openS3Settings(): void;
  showNotice(text: string): void;
}): Feature<DocumentUploadActions> {
  const [progress, setProgress] = useState<UploadProgress | null>(null);
  const running = useRef(false);
  const optsRef = useRef(opts);
  optsRef.current = opts;

  const uploadDocumentImages = useCallback(async () => {
    const o = optsRef.current;
    const tab = o.active();
    if (!tab) return;
    if (o.sourceMode()) {
      o.showNotice('源码模式下不能批量上传，请先切回即时渲染');
      return;
    }
    if (!(await s3Usable(o.s3(), o.desktop))) {
      o.openS3Settings();
      o.showNotice(FILL_S3_FIRST);
      return;
    }
    if (running.current || !tab.editor) return;
    const editor = tab.editor;
    const sources = batchSources(listImageSources(editor));
    if (!sources.length) {
      o.showNotice('本文档没有未上传的图片');
      return;
    }
    running.current = true;
    try {
      await runUploadBatch(tab.path, sources, {
        settings: () => toS3Config(optsRef.current.s3()),
        uploadFile: bridge.s3UploadImage,
        uploadBase64: bridge.s3UploadBase64,
        replace: (from, to) => void replaceImageSource(editor, from, to),
        progress: setProgress,
      });
    } finally {
      running.current = false;
    }
  }, []);

  const actions = useMemo(() => ({ uploadImages: () => void uploadDocumentImages() }), [uploadDocumentImages]);
  return useMemo(
    () => ({
      actions,
      dialogs: { uploadProgress: progress ? <UploadProgressDialog progress={progress} onClose={() => setProgress(null)} /> : null },
    }),
    [actions, progress],
  );
}
