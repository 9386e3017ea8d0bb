// The one resolver for local image sources: where a source in a document
// points on disk, and reading it as a data URL for the editor and for HTML
// export. Upload resolves its file through `resolveLocalImagePath` too.

import { readFileBase64 } from '../bridge/platform';
import type { Store } from '../common/store';
import type { TabsAction, TabsState } from '../editor/tabs';
import { base64Head, hasImageExtension, hasImageMagic, imageMimeFromSrc, isLocalImageSrc, safeDecodeUri } from '../imageRules/classify';

function isPosixDocument(docPath: string): boolean {
  return docPath.startsWith('/') && !docPath.startsWith('//');
}

/**
 * The absolute path of the file an image source names, relative sources taken
 * from the document's folder. Handles `file://` addresses, percent escapes,
 * drive letters and "..". Beside a Unix document a backslash is part of a
 * file name, elsewhere it is a separator.
 */
export function resolveLocalImagePath(docPath: string, src: string): string {
  const posix = isPosixDocument(docPath);
  let t = src.trim();
  if (/^file:\/\//i.test(t)) {
    t = t.slice(7);
    if (/^\/[A-Za-z]:/.test(t)) t = t.slice(1);
  }
  t = safeDecodeUri(t);
  if (!posix) t = t.replace(/\\/g, '/');
  const absolute = /^[A-Za-z]:\//.test(t) || t.startsWith('/');
  if (!absolute) {
    const doc = posix ? docPath : docPath.replace(/\\/g, '/');
    t = doc.slice(0, doc.lastIndexOf('/')) + '/' + t;
  }
  return normaliseSegments(t);
}

function normaliseSegments(path: string): string {
  const m = /^([A-Za-z]:)(.*)$/.exec(path);
  const drive = m ? m[1] : '';
  const rest = m ? m[2] : path;
  const kept: string[] = [];
  for (const seg of rest.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') kept.pop();
    else kept.push(seg);
  }
  return drive + '/' + kept.join('/');
}

/**
 * Reads a local image as a data URL, or null. Only files named as images whose
 * bytes start like an image are answered, so a document naming some other file
 * (a key, a database) as an image never gets its content shown or embedded.
 */
export async function readLocalImage(docPath: string, src: string): Promise<string | null> {
  if (!isLocalImageSrc(src) || /^\s*blob:/i.test(src)) return null;
  const path = resolveLocalImagePath(docPath, src);
  if (!hasImageExtension(path)) return null;
  try {
    const b64 = await readFileBase64(path);
    if (!hasImageMagic(base64Head(b64))) return null;
    return `data:${imageMimeFromSrc(src)};base64,${b64}`;
  } catch {
    return null;
  }
}

/** The export's resolver for a document, or null when it has no path. */
export function exportImageResolver(docPath: string | null | undefined): ((src: string) => Promise<string | null>) | null {
  if (!docPath) return null;
  return (src: string) => readLocalImage(docPath, src);
}

export interface DisplayCacheLimits {
  maxEntries: number;
  maxBytes: number;
}

interface CacheEntry {
  value: Promise<string | null>;
  bytes: number;
}

/**
 * Display results by document path and source, pending ones included, so two
 * requests for one image make one host call. Oldest entries go first once
 * there are more than `maxEntries` or the settled data URLs pass `maxBytes`.
 * Failures stay until the entry is evicted or the document's folder is
 * forgotten (`forgetFolder`).
 */
export class ImageDisplayCache {
  private readonly entries = new Map<string, CacheEntry>();
  private bytes = 0;

  constructor(
    private readonly read: (docPath: string, src: string) => Promise<string | null>,
    private readonly limits: DisplayCacheLimits = { maxEntries: 60, maxBytes: 96 * 1024 * 1024 },
  ) {}

  resolve(docPath: string, src: string): Promise<string | null> {
    const key = docPath + '|' + src;
    const hit = this.entries.get(key);
    if (hit) return hit.value;
    const entry: CacheEntry = { value: Promise.resolve(null), bytes: 0 };
    entry.value = this.read(docPath, src).then(
      (url) => {
        if (this.entries.get(key) === entry && url) {
          entry.bytes = url.length;
          this.bytes += entry.bytes;
          this.evict();
        }
        return url;
      },
      () => null,
    );
    this.entries.set(key, entry);
    this.evict();
    return entry.value;
  }

  /** Drops every entry of documents inside `folder` (after the folder or its files changed). */
  forgetFolder(folder: string): void {
    const prefix = folder.replace(/[\\/]+$/, '');
    for (const [key, entry] of this.entries) {
      const doc = key.slice(0, key.indexOf('|'));
      if (doc.startsWith(prefix + '/') || doc.startsWith(prefix + '\\') || doc === prefix) this.drop(key, entry);
    }
  }

  /** Drops every entry of a document that is not in `open` (its tab closed or its path changed). */
  keepDocuments(open: ReadonlySet<string>): void {
    for (const [key, entry] of this.entries) {
      if (!open.has(key.slice(0, key.indexOf('|')))) this.drop(key, entry);
    }
  }

  get size(): number {
    return this.entries.size;
  }

  get byteSize(): number {
    return this.bytes;
  }

  has(docPath: string, src: string): boolean {
    return this.entries.has(docPath + '|' + src);
  }

  private drop(key: string, entry: CacheEntry): void {
    this.entries.delete(key);
    this.bytes -= entry.bytes;
  }

  private evict(): void {
    for (const [key, entry] of this.entries) {
      if (this.entries.size <= this.limits.maxEntries && this.bytes <= this.limits.maxBytes) break;
      this.drop(key, entry);
    }
  }
}

const displayCache = new ImageDisplayCache(readLocalImage);

/** What the editor's image view shows for a source of a saved document. */
export function resolveImageForDisplay(docPath: string, src: string): Promise<string | null> {
  return displayCache.resolve(docPath, src);
}

export function forgetDisplayedImages(folder: string): void {
  displayCache.forgetFolder(folder);
}

/**
 * Keeps the shown pictures of open documents only: when a tab closes (or its
 * document gets another path) the data URLs read for it go, rather than
 * staying in the page until newer pictures push them out. Runs when the list
 * of tabs changes, never over a document's text. Returns the unsubscribe.
 */
export function keepImagesOfOpenTabs(tabs: Store<TabsState, TabsAction>, cache: ImageDisplayCache = displayCache): () => void {
  let seen = tabs.getState().tabs;
  return tabs.subscribe(() => {
    const now = tabs.getState().tabs;
    if (now === seen) return;
    seen = now;
    if (cache.size === 0) return;
    cache.keepDocuments(new Set(now.flatMap((t) => (t.path ? [t.path] : []))));
  });
}
