// A long text cut into pieces that the page lays out one step at a time, so
// that showing megabytes of plain text never holds the window for long.

/** Characters laid out per piece. */
export const PLAIN_PIECE = 32_768;

/**
 * Pieces of at most `size` characters that join to the text. A piece ends
 * after a line break when one lies in its last quarter; a longer line is cut
 * where it must, never between the two halves of a surrogate pair.
 */
export function plainTextPieces(text: string, size = PLAIN_PIECE): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > size) {
    let end = start + size;
    const nl = text.lastIndexOf('\n', end - 1);
    if (nl >= start + (size * 3) / 4) end = nl + 1;
    else if (isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
    pieces.push(text.slice(start, end));
    start = end;
  }
  if (start < text.length || pieces.length === 0) pieces.push(text.slice(start));
  return pieces;
}

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;
