// Inserting an image or an attachment from the menu, and uploading the one
// image under the editor's context menu. Each flow acts on the tab that was
// active when it started; what it needs of the window comes in its ports.
import { baseName } from '../bridge/paths';
import type { BrowserImagePick } from '../bridge/platform';
import { errorText } from '../editor/documents';
import { isDataImageSrc, type S3Settings } from '../imageRules/classify';
import { uploadImageSource, type UploadPorts } from './upload';
import { FILL_S3_FIRST } from './useDocumentUpload';

export const SAVE_BEFORE_IMAGE =
  '请先保存文档，再插入本地图片（图片会复制到文档同名 .assets 目录并以相对路径引用）。';
export const SAVE_BEFORE_ATTACHMENT =
  '请先保存文档，再插入附件（附件会复制到文档同名 .assets 目录并以链接引用）。';
export const SAVE_BEFORE_UPLOAD = '请先保存文档，再上传本地图片。';
export const UPLOADING = '正在上传图片…';
export const UPLOADED = '图片已上传到 S3，引用已更新';

export interface FlowTab {
  id: string;
  path: string | null;
}

export interface InsertPorts {
  desktop: boolean;
  activeTab(): FlowTab | null;
  /** In source mode the WYSIWYG editor is hidden and its edits would be lost: nothing is inserted. */
  sourceMode(): boolean;
  pickImageFile(): Promise<string | null>;
  pickAnyFile(): Promise<string | null>;
  browserPickImage(): Promise<BrowserImagePick | null>;
  copyToAssets(source: string, docPath: string): Promise<string>;
  /** The editor's image command on the tab's editor. */
  insertImage(tabId: string, src: string, alt: string): void;
  /** Text carrying a link, replacing the selection of the tab's editor. */
  insertLinkedText(tabId: string, text: string, href: string): void;
  /** Starts the automatic upload of a stored image (it decides whether to run). */
  autoUpload(tabId: string, docPath: string | null, src: string): void;
  showError(text: string): void;
}

/** "图片…": a file copied into the document's asset folder (desktop) or inlined (web). */
export async function insertImageFlow(p: InsertPorts): Promise<void> {
  const tab = p.activeTab();
  if (!tab || p.sourceMode()) return;
  if (!p.desktop) {
    const picked = await p.browserPickImage();
    if (picked) p.insertImage(tab.id, picked.dataUrl, picked.name);
    return;
  }
  if (!tab.path) {
    p.showError(SAVE_BEFORE_IMAGE);
    return;
  }
  const chosen = await p.pickImageFile();
  if (!chosen) return;
  const link = await copyChosen(p, chosen, tab.path);
  if (link === null) return;
  p.insertImage(tab.id, link, baseName(chosen));
  p.autoUpload(tab.id, tab.path, link);
}

/** The chosen file copied into the document's asset folder: its link, or null after showing why not. */
async function copyChosen(p: InsertPorts, chosen: string, docPath: string): Promise<string | null> {
  try {
    return await p.copyToAssets(chosen, docPath);
  } catch (e) {
    p.showError(errorText(e));
    return null;
  }
}

/** "附件…" (desktop only): a file copied into the asset folder and linked by its name. */
export async function insertAttachmentFlow(p: InsertPorts): Promise<void> {
  const tab = p.activeTab();
  if (tab && p.sourceMode()) return;
  if (!tab?.path) {
    p.showError(SAVE_BEFORE_ATTACHMENT);
    return;
  }
  const chosen = await p.pickAnyFile();
  if (!chosen) return;
  const link = await copyChosen(p, chosen, tab.path);
  if (link === null) return;
  p.insertLinkedText(tab.id, baseName(chosen), link);
}

export interface SingleUploadPorts extends UploadPorts {
  activeTab(): FlowTab | null;
  s3(): S3Settings;
  usable(s3: S3Settings): Promise<boolean>;
  openS3Settings(): void;
  /** Replaces the source on every image of the tab's pane that has it. */
  replace(tabId: string, from: string, to: string): number;
  showNotice(text: string): void;
  showError(text: string): void;
}

/** "上传到 S3" on the image under the context menu. */
export async function uploadImageFromMenu(src: string, p: SingleUploadPorts): Promise<void> {
  const tab = p.activeTab();
  if (!tab) return;
  if (!isDataImageSrc(src) && !tab.path) {
    p.showError(SAVE_BEFORE_UPLOAD);
    return;
  }
  if (!(await p.usable(p.s3()))) {
    p.openS3Settings();
    p.showNotice(FILL_S3_FIRST);
    return;
  }
  p.showNotice(UPLOADING);
  let url: string;
  try {
    url = await uploadImageSource(tab.path, src, p);
  } catch (e) {
    p.showError(errorText(e));
    return;
  }
  p.replace(tab.id, src, url);
  p.showNotice(UPLOADED);
}
