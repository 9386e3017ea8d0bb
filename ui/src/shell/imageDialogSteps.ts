// What the controller does with the answers of the image link and image size
// dialogs: change the image they were opened on through its tab's pane, and
// say so; an image that has left the document changes nothing.
import type { EditorPaneHandle } from '../editor/pane/emptyHandle';
import type { ImageUpdate } from '../editor/wysiwyg/imageOps';
import { acceptableLink } from './linkAddress';

export const IMAGE_LINK_UPDATED = '图片链接已更新';
export const IMAGE_LINK_GONE = '图片已不在文档中，链接未更新。';
export const IMAGE_SIZE_UPDATED = '图片大小已更新';
export const IMAGE_SIZE_RESET = '图片已恢复原始大小';
export const IMAGE_SIZE_GONE = '图片已不在文档中，大小未更新。';

export interface ImageDialogPorts {
  handleOf(tabId: string): EditorPaneHandle | null;
  showNotice(text: string): void;
  showError(text: string): void;
}

/** The changes between what the dialog opened with and what it submitted; an
 *  empty link is no link, and a script or data address is never written as one. */
export function imageLinkChanges(
  opened: { src: string; href: string },
  submitted: { src: string; href: string },
): ImageUpdate | null {
  const changes: ImageUpdate = {};
  if (submitted.src !== opened.src) changes.src = submitted.src;
  if (submitted.href !== opened.href) {
    if (submitted.href === '') changes.linkHref = null;
    else if (acceptableLink(submitted.href) !== null) changes.linkHref = submitted.href;
  }
  return Object.keys(changes).length ? changes : null;
}

function update(p: ImageDialogPorts, tabId: string, el: Element, changes: ImageUpdate): boolean {
  const handle = p.handleOf(tabId);
  return !!handle && handle.updateImageForElement(el, changes);
}

export function applyImageLink(
  opened: { tabId: string; el: Element; src: string; href: string },
  src: string,
  href: string,
  p: ImageDialogPorts,
): void {
  const changes = imageLinkChanges(opened, { src, href });
  if (!changes) return;
  if (update(p, opened.tabId, opened.el, changes)) p.showNotice(IMAGE_LINK_UPDATED);
  else p.showError(IMAGE_LINK_GONE);
}

export function applyImageSize(opened: { tabId: string; el: Element }, width: string | null, p: ImageDialogPorts): void {
  if (update(p, opened.tabId, opened.el, { width })) p.showNotice(width === null ? IMAGE_SIZE_RESET : IMAGE_SIZE_UPDATED);
  else p.showError(IMAGE_SIZE_GONE);
}
