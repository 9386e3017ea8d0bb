// The one rule for link and image addresses that must never be written out:
// kept apart from the export's HTML cleaning so that the editor's link dialog
// and paste handling use it without loading the HTML parser.

/** Schemes never written as link targets; image data is allowed on images only. */
export function isUnsafeAddress(url: string, forImage: boolean): boolean {
  // eslint-disable-next-line no-control-regex
  const s = url.replace(/[\u0000-\u0020\u007f]/g, '').toLowerCase();
  if (s.startsWith('javascript:') || s.startsWith('vbscript:')) return true;
  if (s.startsWith('data:')) return !(forImage && s.startsWith('data:image/'));
  return false;
}
