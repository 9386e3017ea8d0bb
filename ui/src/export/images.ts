// Which image sources an export may turn into "data:" addresses, and the
// resolver that does it. Only image files are ever read: a known image
// extension, image magic bytes and a bounded size. A document that names a key
// file or any other non-image as an image gets a missing image, never its bytes.
import { dirOf, resolveAgainstFolder } from '../bridge/paths';

export type ImageSourceKind = 'remote' | 'data' | 'anchor' | 'empty' | 'local';

/** How the export treats a source: remote and data addresses stay, "//" and
 *  "#" are not files, everything else is a local path. */
export function classifyImageSource(src: string): ImageSourceKind {
  const s = src.trim();
  if (s === '') return 'empty';
  if (/^https?:/i.test(s) || s.startsWith('//')) return 'remote';
  if (/^data:/i.test(s)) return 'data';
  if (s.startsWith('#')) return 'anchor';
  return 'local';
}

/** Percent-decoding as UTF-8; a malformed sequence leaves the text as it was. */
export function percentDecode(src: string): string {
  try {
    return decodeURIComponent(src);
  } catch {
    return src;
  }
}

/** The file a local source names: absolute paths as they are, others against
 *  the document's folder. Null for sources that name no file. */
export function localImagePath(docPath: string | null, src: string): string | null {
  if (classifyImageSource(src) !== 'local') return null;
  const p = percentDecode(src.trim().replace(/^file:\/\//i, ''));
  if (p.startsWith('/') || /^[A-Za-z]:[\\/]/.test(p)) return p;
  if (!docPath) return null;
  return resolveAgainstFolder(dirOf(docPath), p);
}

export const MAX_EMBED_BYTES = 20 * 1024 * 1024;

const MIME_BY_EXT: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
};

/** The MIME type for a path with a known image extension, else null. */
export function imageMimeOfPath(path: string): string | null {
  const m = /\.([A-Za-z0-9]+)$/.exec(path);
  return m ? (MIME_BY_EXT[m[1].toLowerCase()] ?? null) : null;
}

const startsWith = (b: Uint8Array, sig: number[], at = 0) => sig.every((v, i) => b[at + i] === v);

/** The image type the bytes themselves declare, or null when they are no image. */
export function sniffImageMime(bytes: Uint8Array): string | null {
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (startsWith(bytes, [0x47, 0x49, 0x46, 0x38])) return 'image/gif';
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && startsWith(bytes, [0x57, 0x45, 0x42, 0x50], 8)) return 'image/webp';
  if (startsWith(bytes, [0x42, 0x4d])) return 'image/bmp';
  if (startsWith(bytes, [0x00, 0x00, 0x01, 0x00])) return 'image/x-icon';
  const head = new TextDecoder('utf-8', { fatal: false }).decode(bytes.subarray(0, 512)).replace(/^\uFEFF/, '').trimStart();
  if (/^(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*(<!DOCTYPE svg[^>]*>\s*)?<svg[\s>]/i.test(head)) return 'image/svg+xml';
  return null;
}

function base64Bytes(b64: string, limit: number): Uint8Array {
  const bin = atob(b64.slice(0, Math.ceil(limit / 3) * 4));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** A "data:" address for the file, or null unless it is an image file (known
 *  extension, matching magic bytes, within the size limit). */
export async function imageFileDataUrl(path: string, readBase64: (p: string) => Promise<string>): Promise<string | null> {
  if (!imageMimeOfPath(path)) return null;
  let b64: string;
  try {
    b64 = await readBase64(path);
  } catch {
    return null;
  }
  if ((b64.length / 4) * 3 > MAX_EMBED_BYTES) return null;
  const sniffed = sniffImageMime(base64Bytes(b64, 600));
  if (!sniffed) return null;
  return `data:${sniffed};base64,${b64}`;
}

/** The embed resolver of a document: a local image source to its data address. */
export function embedResolverFor(docPath: string | null, readBase64: (p: string) => Promise<string>) {
  return async (src: string): Promise<string | null> => {
    const path = localImagePath(docPath, src);
    return path ? imageFileDataUrl(path, readBase64) : null;
  };
}
