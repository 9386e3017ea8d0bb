// Paste and drop that the web view hands the page without their data. A
// paste of a picture comes without any data (the web view would paste it
// itself, as a `blob:` address), so the clipboard is read through the host; a
// drop of files from a file manager comes as their `file:` addresses, so the
// host reads the files. Images held only by the page in pasted HTML are stored
// as files first. Pictures go the way of every pasted or dropped image: the
// editor's uploader (`onImageFile` of the pane).
import { schemaCtx } from '@milkdown/kit/core';
import type { Ctx } from '@milkdown/kit/ctx';
import type { Fragment, Node as PMNode } from '@milkdown/kit/prose/model';
import { uploadConfig } from '@milkdown/kit/plugin/upload';
import { Plugin, PluginKey, type EditorState } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { dispatchPaste } from '../../bridge/clipboard';
import { clipboardRead, isDesktop, takeDroppedFiles, type HostClipboard } from '../../bridge/platform';
import { fileFromBase64, imageTypeOfPath, localFile } from '../../imageRules/droppedFiles';
import { cleanPastedHtml } from '../../imageRules/pastedHtml';
import { HOST_PASTE_EVENT, dropRoute, pasteRoute } from '../../imageRules/transferRoute';

// ---- where images still being stored will go ----------------------------------

type PendingMeta = { add: { id: symbol; pos: number } } | { remove: symbol };

const pendingKey = new PluginKey<DecorationSet>('HOST_TRANSFER_PENDING');

function pendingMark(): HTMLElement {
  const el = document.createElement('span');
  el.className = 'image-pending';
  return el;
}

function pendingPos(state: EditorState, id: symbol): number {
  const found = pendingKey.getState(state)?.find(undefined, undefined, (spec) => spec.id === id) ?? [];
  return found.length ? found[0].from : -1;
}

function nodesOf(made: Fragment | PMNode | PMNode[]): PMNode[] {
  if (Array.isArray(made)) return made;
  if ('forEach' in made && !('type' in made)) {
    const out: PMNode[] = [];
    made.forEach((n) => void out.push(n));
    return out;
  }
  return [made as PMNode];
}

/** The uploader takes a file list; it reads only its length and items. */
function fileList(files: File[]): FileList {
  return { length: files.length, item: (i: number) => files[i] ?? null } as unknown as FileList;
}

async function storeImages(ctx: Ctx, files: File[], pos: number): Promise<PMNode[]> {
  const { uploader } = ctx.get(uploadConfig.key);
  return nodesOf(await uploader(fileList(files), ctx.get(schemaCtx), ctx, pos));
}

/** Stores the pictures and inserts their image nodes at `pos`, or where the
 *  text there has moved to meanwhile. */
export async function insertImageFiles(ctx: Ctx, view: EditorView, files: File[], pos: number): Promise<void> {
  if (!files.length) return;
  const id = Symbol('image');
  view.dispatch(view.state.tr.setMeta(pendingKey, { add: { id, pos } } satisfies PendingMeta));
  let nodes: PMNode[] = [];
  try {
    nodes = await storeImages(ctx, files, pos);
  } finally {
    if (!view.isDestroyed) {
      const at = pendingPos(view.state, id);
      const tr = view.state.tr.setMeta(pendingKey, { remove: id } satisfies PendingMeta);
      if (at >= 0 && nodes.length) tr.replaceWith(at, at, nodes);
      view.dispatch(tr);
    }
  }
}

// ---- paste ------------------------------------------------------------------

/** Pastes text and HTML the way a paste from the keyboard does. */
function replayPaste(view: EditorView, text: string, html: string): void {
  if (dispatchPaste(view.dom, text, html)) return;
  if (html) view.pasteHTML(html);
  else if (text) view.pasteText(text);
}

/** A picture that only the page holds, as a file; null when it cannot be read. */
async function pageImageFile(src: string): Promise<File | null> {
  try {
    const blob = await (await fetch(src)).blob();
    if (!blob.type.startsWith('image/')) return null;
    return new File([blob], '', { type: blob.type });
  } catch {
    return null;
  }
}

/** Pastes HTML after storing the pictures that only the page holds; those that
 *  cannot be stored are left out. */
export async function pasteHtmlStoringImages(ctx: Ctx, view: EditorView, html: string, text: string, sources: string[]): Promise<void> {
  const stored = new Map<string, string>();
  for (const src of sources) {
    const file = await pageImageFile(src);
    if (!file) continue;
    const [node] = await storeImages(ctx, [file], view.state.selection.from);
    const to = node?.attrs.src;
    if (typeof to === 'string' && to) stored.set(src, to);
  }
  if (view.isDestroyed) return;
  replayPaste(view, text, cleanPastedHtml(html, stored));
}

/** Pastes what the host read from the clipboard: a picture before HTML, HTML before text. */
export function pasteHostClipboard(ctx: Ctx, view: EditorView, clip: HostClipboard): void {
  if (clip.image) {
    void insertImageFiles(ctx, view, [fileFromBase64(clip.image, 'image.png', 'image/png')], view.state.selection.from);
    return;
  }
  const html = clip.html ?? '';
  const text = clip.text ?? '';
  if (!html && !text) return;
  const route = pasteRoute({ getData: (type) => (type === 'text/html' ? html : type === 'text/plain' ? text : '') }, false);
  if (route.kind === 'localImages') void pasteHtmlStoringImages(ctx, view, html, text, route.sources);
  else replayPaste(view, text, html);
}

// ---- drop -------------------------------------------------------------------

/** Stores the pictures among the local files the host took from a drop, at the drop point. */
async function dropHostFiles(ctx: Ctx, view: EditorView, pos: number): Promise<void> {
  const files: File[] = [];
  for (const path of await takeDroppedFiles()) {
    const type = imageTypeOfPath(path);
    if (type) files.push(localFile(path, type));
  }
  if (!view.isDestroyed) await insertImageFiles(ctx, view, files, Math.min(pos, view.state.doc.content.size));
}

export const hostTransferPlugin = $prose(
  (ctx) =>
    new Plugin({
      key: pendingKey,
      state: {
        init: () => DecorationSet.empty,
        apply(tr, set) {
          const mapped = set.map(tr.mapping, tr.doc);
          const meta = tr.getMeta(pendingKey) as PendingMeta | undefined;
          if (!meta) return mapped;
          if ('add' in meta) {
            return mapped.add(tr.doc, [Decoration.widget(meta.add.pos, pendingMark, { id: meta.add.id })]);
          }
          return mapped.remove(mapped.find(undefined, undefined, (spec) => spec.id === meta.remove));
        },
      },
      props: {
        decorations: (state) => pendingKey.getState(state),
        transformPastedHTML: (html) => cleanPastedHtml(html),
        handleDOMEvents: {
          paste(view, event) {
            const route = pasteRoute(event.clipboardData ?? null, isDesktop());
            if (route.kind === 'editor') return false;
            event.preventDefault();
            if (route.kind === 'host') {
              void clipboardRead()
                .then((clip) => !view.isDestroyed && pasteHostClipboard(ctx, view, clip))
                .catch(() => undefined);
            } else {
              void pasteHtmlStoringImages(ctx, view, route.html, route.text, route.sources);
            }
            return true;
          },
          drop(view, event) {
            const route = dropRoute(event.dataTransfer, isDesktop());
            if (route.kind === 'editor') return false;
            event.preventDefault();
            const pos = view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos ?? view.state.selection.from;
            void dropHostFiles(ctx, view, pos).catch(() => undefined);
            return true;
          },
          [HOST_PASTE_EVENT](view: EditorView, event: Event) {
            const clip = (event as CustomEvent<HostClipboard>).detail;
            if (clip) pasteHostClipboard(ctx, view, clip);
            return true;
          },
        },
      },
    }),
);
