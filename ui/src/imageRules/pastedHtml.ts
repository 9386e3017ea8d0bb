// Pasted HTML before it enters a document. Images held only by the page
// (a `blob:` address, or the inline data of a picture) are turned into files
// of their own; what is left of them, links to script or to non-image data,
// and sources of such kinds are removed, as the import removes them.
import { isUnsafeAddress } from '../export/unsafeAddress';

const PAGE_LOCAL_IMAGE = /^\s*(blob:|data:image\/)/i;
const BLOB = /^\s*blob:/i;
// Nothing to look at unless one of these stands somewhere in the HTML.
const SUSPECT = /blob:|data:|script:/i;

/** Whether an image source is held only by the page: a `blob:` address or inline image data. */
export function isPageLocalImage(src: string): boolean {
  return PAGE_LOCAL_IMAGE.test(src);
}

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

/** The distinct page-local image sources of the HTML, in order. */
export function pageLocalImageSources(html: string): string[] {
  if (!SUSPECT.test(html)) return [];
  const out = new Set<string>();
  for (const img of Array.from(parse(html).querySelectorAll('img[src]'))) {
    const src = img.getAttribute('src') ?? '';
    if (isPageLocalImage(src)) out.add(src);
  }
  return [...out];
}

/**
 * The HTML with each image source found in `replacements` set to its
 * replacement, then cleaned: `blob:` images that are left are removed, and so
 * are images with a script or non-image data source; links to script or to
 * non-image data lose their address and stay as text, as the import leaves
 * them. HTML with nothing to
 * change comes back as it was.
 */
export function cleanPastedHtml(html: string, replacements: ReadonlyMap<string, string> = new Map()): string {
  if (!SUSPECT.test(html)) return html;
  const doc = parse(html);
  if (!doc.body) return html;
  let changed = false;
  for (const img of Array.from(doc.querySelectorAll('img[src]'))) {
    const src = img.getAttribute('src') ?? '';
    const replacement = replacements.get(src);
    if (replacement !== undefined) {
      img.setAttribute('src', replacement);
      changed = true;
    } else if (BLOB.test(src) || isUnsafeAddress(src, true)) {
      img.remove();
      changed = true;
    }
  }
  for (const el of Array.from(doc.querySelectorAll('[href]'))) {
    // A link to a picture's data shows that picture; any other data is dropped.
    if (isUnsafeAddress(el.getAttribute('href') ?? '', true)) {
      el.removeAttribute('href');
      changed = true;
    }
  }
  for (const el of Array.from(doc.querySelectorAll('[src]'))) {
    if (el.tagName !== 'IMG' && isUnsafeAddress(el.getAttribute('src') ?? '', false)) {
      el.removeAttribute('src');
      changed = true;
    }
  }
  return changed ? doc.body.innerHTML : html;
}
