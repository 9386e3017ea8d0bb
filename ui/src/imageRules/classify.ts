// Image sources as they stand in a document: what kind of address they are,
// the names they are stored and uploaded under, and the checks that keep
// anything but an image file from being shown or uploaded.

import type { S3Config } from '../bridge/platform';

export { DEFAULT_S3_SETTINGS, type S3Settings } from '../common/preferences';

const REMOTE_OR_INLINE = /^\s*(https?:|data:|blob:)/i;

export function isLocalImageSrc(src: string): boolean {
  return src.trim() !== '' && !REMOTE_OR_INLINE.test(src);
}

export interface DataImage {
  mime: string;
  base64: string;
}

const DATA_IMAGE = /^data:(image\/[a-z0-9.+-]+);base64,([\s\S]+)$/i;

export function parseDataImageUrl(src: string): DataImage | null {
  const m = DATA_IMAGE.exec(src.trim());
  if (!m) return null;
  return { mime: m[1].toLowerCase(), base64: m[2].replace(/\s+/g, '') };
}

export function isDataImageSrc(src: string): boolean {
  return parseDataImageUrl(src) !== null;
}

/** Local files and inline data still have to go to the object store; remote and blob sources never do. */
export function needsUpload(src: string): boolean {
  return isLocalImageSrc(src) || isDataImageSrc(src);
}

/**
 * Usable when bucket, region and access key are filled and a secret is at
 * hand: typed into the form, or kept in the credential store (`secretStored`).
 */
export function isS3ConfigUsable(s: S3Config, secretStored = false): boolean {
  const filled = (v: string) => (v ?? '').trim() !== '';
  return filled(s.bucket) && filled(s.region) && filled(s.accessKey) && (filled(s.secretKey) || secretStored);
}

export function toS3Config(s: S3Config): S3Config {
  const { endpoint, region, bucket, accessKey, secretKey, prefix, publicBase } = s;
  return { endpoint, region, bucket, accessKey, secretKey, prefix, publicBase };
}

export function safeDecodeUri(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

export function imageFileName(src: string): string {
  const t = safeDecodeUri(src).replace(/\\/g, '/');
  const last = t.slice(t.lastIndexOf('/') + 1);
  return last === '' ? 'image.png' : last;
}

/** 32-bit FNV-1a over UTF-16 code units, as eight lower-case hex digits. */
export function fnv1a32(text: string): string {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

function dataImageExtension(mime: string): string {
  let sub = mime.slice(mime.indexOf('/') + 1);
  const plus = sub.indexOf('+');
  if (plus >= 0) sub = sub.slice(0, plus);
  if (sub === 'jpeg') sub = 'jpg';
  return /^[a-z0-9]+$/.test(sub) ? sub : 'png';
}

/** The same data always gets the same name, so one picture maps to one object key. */
export function dataUrlFileName(src: string): string | null {
  const d = parseDataImageUrl(src);
  if (!d) return null;
  return `image-${fnv1a32(d.base64)}.${dataImageExtension(d.mime)}`;
}

export function imageDisplayName(src: string): string {
  return dataUrlFileName(src) ?? imageFileName(src);
}

const MIME_BY_EXTENSION: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
};

function extensionOf(src: string): string {
  const cut = src.split(/[?#]/, 1)[0];
  const dot = cut.lastIndexOf('.');
  const slash = Math.max(cut.lastIndexOf('/'), cut.lastIndexOf('\\'));
  return dot > slash ? cut.slice(dot + 1).toLowerCase() : '';
}

/** The data-URL type for a source as written in the document. */
export function imageMimeFromSrc(src: string): string {
  return MIME_BY_EXTENSION[extensionOf(src)] ?? 'application/octet-stream';
}

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif', 'tif', 'tiff']);

/** Only files named as images are ever read for display or upload. */
export function hasImageExtension(src: string): boolean {
  return IMAGE_EXTENSIONS.has(extensionOf(safeDecodeUri(src)));
}

function startsWith(bytes: Uint8Array, sig: number[], at = 0): boolean {
  return sig.every((b, i) => bytes[at + i] === b);
}

const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));

/** True when the first bytes are those of an image format this editor shows. */
export function hasImageMagic(head: Uint8Array): boolean {
  if (startsWith(head, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return true; // PNG
  if (startsWith(head, [0xff, 0xd8, 0xff])) return true; // JPEG
  if (startsWith(head, ascii('GIF87a')) || startsWith(head, ascii('GIF89a'))) return true;
  if (startsWith(head, ascii('RIFF')) && startsWith(head, ascii('WEBP'), 8)) return true;
  if (startsWith(head, ascii('BM'))) return true;
  if (startsWith(head, [0, 0, 1, 0])) return true; // ICO
  if (startsWith(head, [0x49, 0x49, 0x2a, 0]) || startsWith(head, [0x4d, 0x4d, 0, 0x2a])) return true; // TIFF
  if (startsWith(head, ascii('ftyp'), 4)) {
    const brand = String.fromCharCode(...head.slice(8, 12));
    return brand === 'avif' || brand === 'avis';
  }
  const text = new TextDecoder().decode(head).replace(/^\uFEFF/, '').trimStart();
  return /^<svg[\s>]/i.test(text) || (/^<\?xml/i.test(text) && /<svg[\s>]/i.test(text));
}

/** The first bytes of a Base64 text, enough for `hasImageMagic`. */
export function base64Head(b64: string, bytes = 256): Uint8Array {
  const chunk = b64.slice(0, Math.ceil(bytes / 3) * 4);
  try {
    const bin = atob(chunk);
    return Uint8Array.from(bin, (c) => c.charCodeAt(0));
  } catch {
    return new Uint8Array();
  }
}
