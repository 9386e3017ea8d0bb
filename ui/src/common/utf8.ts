// The size of a text in UTF-8, as the host and the files hold it, counted
// without making the bytes.

/** The length of the text's UTF-8 (a lone surrogate counts as the 3 bytes of
 *  its replacement character, as the encoder writes it). */
export function utf8Length(text: string): number {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) n += 1;
    else if (c >= 0xd800 && c <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 2;
      i++;
    } else n += 2;
  }
  return n;
}

/** Whether the text's UTF-8 is longer than `limit` bytes. A unit of the text
 *  is 1 to 3 bytes, so most texts need no count. */
export function utf8OverLimit(text: string, limit: number): boolean {
  if (text.length * 3 <= limit) return false;
  if (text.length > limit) return true;
  return utf8Length(text) > limit;
}
