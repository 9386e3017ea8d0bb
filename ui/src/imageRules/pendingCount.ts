// Which images of a text still wait for an upload, for the status bar's
// button. The status bar's counter keeps them per block of the document (see
// editor/blockCounts.ts), so a change is looked at, never the whole text; the
// button offers that count only outside source mode.
import { needsUpload } from './classify';

// ![alt](target "title"): the target runs to white space or ")".
const MARKDOWN_IMAGE = /!\[[^\]\n]*\]\(([^\s)]+)(?:\s+"[^"\n]*")?\s*\)/g;
// The sized form the editor writes: <img src="..." ...>.
const HTML_IMAGE = /<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;

/**
 * The distinct image sources of the text that are local files or inline
 * data, in order of first appearance. Sized images (written as HTML image
 * tags) count as well, as the batch upload takes them too.
 */
export function pendingImageSources(markdown: string): string[] {
  // Most blocks hold no image: one native search settles them.
  if (!markdown.includes('![') && !/<img\b/i.test(markdown)) return [];
  const pending = new Set<string>();
  for (const m of markdown.matchAll(MARKDOWN_IMAGE)) if (needsUpload(m[1])) pending.add(m[1]);
  for (const m of markdown.matchAll(HTML_IMAGE)) {
    const src = m[1] ?? m[2] ?? '';
    if (needsUpload(src)) pending.add(src);
  }
  return [...pending];
}

/** The images still to upload that the status bar offers: none in source mode. */
export function pendingImagesShown(pending: number, sourceMode: boolean): number {
  return sourceMode ? 0 : pending;
}
