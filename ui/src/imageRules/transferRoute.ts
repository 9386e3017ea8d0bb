// Which way a paste or a drop goes. The web view hands the page a paste of a
// picture without any data (it would paste it itself, as a `blob:` address)
// and a drop of files as their `file:` addresses without the files; such
// events are taken over and the host is asked. Everything else takes the
// editor's own paste and drop.
import { pageLocalImageSources } from './pastedHtml';

/** What the page can read of a paste's or a drop's data. */
export interface TransferData {
  readonly types?: readonly string[];
  readonly files?: { readonly length: number } | null;
  getData(type: string): string;
}

export type PasteRoute =
  /** The editor's own paste handles it. */
  | { kind: 'editor' }
  /** Nothing usable came with the event: ask the host for the clipboard. */
  | { kind: 'host' }
  /** HTML whose images are held only by the page: store them first. */
  | { kind: 'localImages'; html: string; text: string; sources: string[] };

export type DropRoute =
  | { kind: 'editor' }
  /** Files from another program whose addresses the page cannot see: the host has them. */
  | { kind: 'hostFiles' };

function read(data: TransferData, type: string): string {
  try {
    return data.getData(type) ?? '';
  } catch {
    return '';
  }
}

const hasFiles = (data: TransferData) => (data.files?.length ?? 0) > 0;

export function pasteRoute(data: TransferData | null, hostAvailable: boolean): PasteRoute {
  if (!data || (!hasFiles(data) && !read(data, 'text/plain') && !read(data, 'text/html') && !read(data, 'text/uri-list'))) {
    return hostAvailable ? { kind: 'host' } : { kind: 'editor' };
  }
  if (hasFiles(data)) return { kind: 'editor' };
  const html = read(data, 'text/html');
  const sources = html ? pageLocalImageSources(html) : [];
  if (sources.length) return { kind: 'localImages', html, text: read(data, 'text/plain'), sources };
  return { kind: 'editor' };
}

export function dropRoute(data: TransferData | null, hostAvailable: boolean): DropRoute {
  if (!data || !hostAvailable || hasFiles(data) || !data.types?.includes('text/uri-list')) return { kind: 'editor' };
  // Web addresses are left to the editor; the web view hides `file:` ones.
  const list = read(data, 'text/uri-list');
  if (list && !/^\s*file:/im.test(list)) return { kind: 'editor' };
  return { kind: 'hostFiles' };
}

/** The event that hands a WYSIWYG editor what the host read from the
 *  clipboard, to paste it there (the Edit menu's paste). */
export const HOST_PASTE_EVENT = 'vantorel-host-paste';

/** Asks the editor whose view element is `target` to paste the clipboard the host read. */
export function deliverHostPaste(target: EventTarget, clip: { text: string | null; html: string | null; image: string | null }): void {
  target.dispatchEvent(new CustomEvent(HOST_PASTE_EVENT, { detail: clip }));
}
