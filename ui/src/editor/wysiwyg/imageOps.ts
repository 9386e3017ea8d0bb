// Operations on the images of a document: listing and replacing sources, and
// reading, changing and selecting the image behind an element of the view.
import { NodeSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { viewOf, type Editor } from './editorSetup';

export interface ImageInfo {
  src: string;
  alt: string;
  width: string | null;
  linkHref: string | null;
}

export interface ImageUpdate {
  src?: string;
  alt?: string;
  width?: string | null;
  linkHref?: string | null;
}

export function listImageSources(editor: Editor): string[] {
  try {
    const seen = new Set<string>();
    viewOf(editor).state.doc.descendants((node) => {
      if (node.type.name === 'image') {
        const src = String(node.attrs.src ?? '');
        if (src) seen.add(src);
      }
      return true;
    });
    return [...seen];
  } catch {
    return [];
  }
}

export function replaceImageSource(editor: Editor, from: string, to: string): number {
  try {
    const view = viewOf(editor);
    const tr = view.state.tr;
    let n = 0;
    view.state.doc.descendants((node, pos) => {
      if (node.type.name === 'image' && node.attrs.src === from) {
        tr.setNodeMarkup(pos, undefined, { ...node.attrs, src: to });
        n++;
      }
      return true;
    });
    if (n > 0) view.dispatch(tr);
    return n;
  } catch {
    return 0;
  }
}

export function imagePosForElement(view: EditorView, element: Element): number {
  const pos = view.posAtDOM(element, 0);
  const node = view.state.doc.nodeAt(pos);
  return node && node.type.name === 'image' ? pos : -1;
}

export function imageSrcForElement(editor: Editor, element: Element): string | null {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return null;
    return (view.state.doc.nodeAt(pos)!.attrs.src as string) || null;
  } catch {
    return null;
  }
}

export function imageInfoForElement(editor: Editor, element: Element): ImageInfo | null {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return null;
    const node = view.state.doc.nodeAt(pos)!;
    const link = node.marks.find((m) => m.type.name === 'link');
    return {
      src: node.attrs.src as string,
      alt: node.attrs.alt as string,
      width: (node.attrs.width as string | null) ?? null,
      linkHref: (link?.attrs.href as string) || null,
    };
  } catch {
    return null;
  }
}

export function updateImageForElement(editor: Editor, element: Element, update: ImageUpdate): boolean {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return false;
    const { state } = view;
    const node = state.doc.nodeAt(pos)!;
    const attrs = { ...node.attrs };
    if ('src' in update && update.src !== undefined) attrs.src = update.src;
    if ('alt' in update && update.alt !== undefined) attrs.alt = update.alt;
    if ('width' in update) attrs.width = update.width ?? null;
    const wasSelected = state.selection instanceof NodeSelection && state.selection.from === pos;
    const tr = state.tr.setNodeMarkup(pos, undefined, attrs);
    const linkType = state.schema.marks.link;
    if ('linkHref' in update && linkType) {
      tr.removeMark(pos, pos + node.nodeSize, linkType);
      if (update.linkHref) tr.addMark(pos, pos + node.nodeSize, linkType.create({ href: update.linkHref }));
    }
    if (wasSelected) tr.setSelection(NodeSelection.create(tr.doc, pos));
    if (tr.docChanged) view.dispatch(tr);
    return true;
  } catch {
    return false;
  }
}

export function selectImageForElement(editor: Editor, element: Element): boolean {
  try {
    const view = viewOf(editor);
    const pos = imagePosForElement(view, element);
    if (pos < 0) return false;
    const sel = view.state.selection;
    if (!(sel instanceof NodeSelection && sel.from === pos)) {
      view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)));
    }
    return true;
  } catch {
    return false;
  }
}
