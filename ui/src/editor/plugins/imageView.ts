// Images in the editor: a wrapper with the picture and a resize handle.
// Sources that are not remote or inline (files beside the document) are shown
// through the pane's display resolver; until its answer arrives the picture is
// a blank pixel, and an answer for a source the image no longer has is dropped.
// Dragging the handle changes the drawn width; releasing it stores the width
// in whole pixels as one edit and selects the image.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { NodeSelection } from '@milkdown/kit/prose/state';
import type { EditorView, NodeView, ViewMutationRecord } from '@milkdown/kit/prose/view';
import { isLocalImageSrc } from '../../imageRules/classify';
import { cssWidth } from '../wysiwyg/editorSchema';
import { ownNodeView } from './ownNodeView';

/** A one-pixel GIF shown while a local image is being resolved. */
export const BLANK_IMAGE = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';

export type ImageResolver = (src: string) => Promise<string | null>;

const MIN_WIDTH = 20;
const FALLBACK_MAX_WIDTH = 10000;

/** The width a drag gives: the start width moved by the pointer, kept between 20 and the container's width. */
export function dragWidth(startWidth: number, startX: number, x: number, containerWidth: number): number {
  const max = Math.max(MIN_WIDTH, containerWidth > 0 ? containerWidth : FALLBACK_MAX_WIDTH);
  return Math.min(max, Math.max(MIN_WIDTH, startWidth + (x - startX)));
}

interface Drag {
  pointerId: number;
  startX: number;
  startWidth: number;
  lastWidth: number;
}

export class ImageView implements NodeView {
  readonly dom: HTMLSpanElement;
  private readonly img: HTMLImageElement;
  private readonly handle: HTMLSpanElement;
  private src = '';
  private drag: Drag | null = null;
  private destroyed = false;

  constructor(
    private node: PMNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
    private readonly resolve: ImageResolver,
  ) {
    this.dom = document.createElement('span');
    this.dom.className = 'img-wrap';
    this.img = document.createElement('img');
    this.img.draggable = false;
    this.handle = document.createElement('span');
    this.handle.className = 'img-resize-handle';
    this.dom.append(this.img, this.handle);

    for (const type of ['mousedown', 'mouseup', 'click', 'dblclick']) this.handle.addEventListener(type, swallow);
    this.handle.addEventListener('pointerdown', this.onPointerDown);
    this.handle.addEventListener('pointermove', this.onPointerMove);
    this.handle.addEventListener('pointerup', this.onPointerEnd);
    this.handle.addEventListener('pointercancel', this.onPointerEnd);

    this.showAttrs();
    this.showWidth();
    this.showSource();
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.showAttrs();
    if (!this.drag) this.showWidth();
    if ((node.attrs.src as string) !== this.src) this.showSource();
    return true;
  }

  ignoreMutation(_m: ViewMutationRecord): boolean {
    return true;
  }

  stopEvent(e: Event): boolean {
    return e.target === this.handle;
  }

  destroy(): void {
    this.destroyed = true;
    this.drag = null;
  }

  private showAttrs(): void {
    this.img.alt = (this.node.attrs.alt as string | null) ?? '';
    const title = (this.node.attrs.title as string | null) ?? '';
    if (title) this.img.title = title;
    else this.img.removeAttribute('title');
  }

  // A percentage is of the paragraph's width: the wrapper (an inline block
  // that would otherwise take the picture's own width, so that the
  // percentage would be of that) gets it and the picture fills the wrapper.
  // The handle, placed at the wrapper's corner, then stands on the picture's.
  private showWidth(): void {
    const w = cssWidth(this.node.attrs.width as string | null);
    if (w && w.trim().endsWith('%')) {
      this.dom.style.width = w;
      this.img.style.width = '100%';
      return;
    }
    this.dom.style.removeProperty('width');
    if (w) this.img.style.width = w;
    else this.img.style.removeProperty('width');
  }

  private showSource(): void {
    const src = String(this.node.attrs.src ?? '');
    this.src = src;
    // The document's own source, whatever address the picture is drawn from.
    this.img.dataset.src = src;
    if (src.trim() !== '' && !isLocalImageSrc(src)) {
      this.img.src = src;
      return;
    }
    this.img.src = BLANK_IMAGE;
    let answer: Promise<string | null>;
    try {
      answer = this.resolve(src);
    } catch {
      return;
    }
    answer.then(
      (url) => {
        if (url && !this.destroyed && this.src === src) this.img.src = url;
      },
      () => {},
    );
  }

  private readonly onPointerDown = (e: PointerEvent): void => {
    e.preventDefault();
    e.stopPropagation();
    const width = this.img.getBoundingClientRect().width;
    this.drag = { pointerId: e.pointerId, startX: e.clientX, startWidth: width, lastWidth: width };
    try {
      this.handle.setPointerCapture(e.pointerId);
    } catch {
      /* no pointer to capture (synthetic events) */
    }
  };

  private readonly onPointerMove = (e: PointerEvent): void => {
    const drag = this.drag;
    if (!drag) return;
    const width = dragWidth(drag.startWidth, drag.startX, e.clientX, this.dom.parentElement?.clientWidth ?? 0);
    drag.lastWidth = width;
    this.dom.style.removeProperty('width');
    this.img.style.width = `${Math.round(width)}px`;
  };

  private readonly onPointerEnd = (): void => {
    const drag = this.drag;
    if (!drag) return;
    this.drag = null;
    try {
      if (this.handle.hasPointerCapture?.(drag.pointerId)) this.handle.releasePointerCapture(drag.pointerId);
    } catch {
      /* already released */
    }
    const width = String(Math.round(drag.lastWidth));
    const pos = this.destroyed ? undefined : this.getPos();
    const current = (this.node.attrs.width as string | null) ?? '';
    if (pos === undefined || this.view.state.doc.nodeAt(pos)?.type !== this.node.type || width === current) {
      this.showWidth();
      return;
    }
    const tr = this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, width });
    tr.setSelection(NodeSelection.create(tr.doc, pos));
    this.view.dispatch(tr);
  };
}

function swallow(e: Event): void {
  e.preventDefault();
  e.stopPropagation();
}

/** Draws images with the resize handle; local sources go through `resolve`. */
export function imageViewPlugin(resolve: ImageResolver): MilkdownPlugin[] {
  return [ownNodeView('image', () => (node, view, getPos) => new ImageView(node, view, getPos, resolve))];
}
