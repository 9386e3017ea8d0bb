// Cursor anchors carry the cursor between the WYSIWYG editor and the source
// text: the text of the cursor's block without its Markdown line marker, and
// the offset inside that text.

export interface CursorAnchor {
  blockText: string;
  offsetInBlock: number;
}

/** The one line marker removed: heading, quote, bullet (with task box) or ordered item. */
export const LINE_MARKER = /^\s*(?:#{1,6}\s|>\s?|[-*+]\s(?:\[[ xX]\]\s)?|\d+[.)]\s)/;

function markerLength(line: string): number {
  const m = LINE_MARKER.exec(line);
  return m ? m[0].length : 0;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

export function anchorFromText(text: string, offset: number): CursorAnchor {
  const off = clamp(offset, 0, text.length);
  const start = text.lastIndexOf('\n', off - 1) + 1;
  let end = text.indexOf('\n', off);
  if (end < 0) end = text.length;
  const line = text.slice(start, end);
  const mlen = markerLength(line);
  const blockText = line.slice(mlen);
  return { blockText, offsetInBlock: clamp(off - start - mlen, 0, blockText.length) };
}

export function anchorToTextOffset(text: string, anchor: CursorAnchor): number {
  if (!anchor.blockText) return 0;
  let start = 0;
  for (const line of text.split('\n')) {
    const mlen = markerLength(line);
    const rest = line.slice(mlen);
    if (rest === anchor.blockText) return start + mlen + Math.min(anchor.offsetInBlock, rest.length);
    start += line.length + 1;
  }
  const i = text.indexOf(anchor.blockText);
  if (i >= 0) return i + Math.min(anchor.offsetInBlock, anchor.blockText.length);
  return 0;
}

export function anchorToBlockIndex(texts: string[], anchor: CursorAnchor): number {
  if (!anchor.blockText) return -1;
  const exact = texts.indexOf(anchor.blockText);
  if (exact >= 0) return exact;
  return texts.findIndex((t) => t !== '' && (t.includes(anchor.blockText) || anchor.blockText.includes(t)));
}
