import { describe, expect, it } from 'vitest';
import { utf8Length, utf8OverLimit } from './utf8';

const bytes = (s: string) => new TextEncoder().encode(s).length;

describe('a text’s size in UTF-8', () => {
  it.each([
    ['empty', ''],
    ['ASCII', '<p>plain</p>\n'],
    ['two-byte letters', 'é ß ñ Ω'],
    ['Chinese', '已导出 HTML：文档'],
    ['a pair of surrogates', 'a😀b𝄞'],
    ['a lone high surrogate at the end', 'x\ud83d'],
    ['a lone high surrogate before a letter', '\ud83dx'],
    ['a lone low surrogate', 'x\ude00y'],
    ['two high surrogates then a low one', '\ud83d\ud83d\ude00'],
  ])('is counted as the encoder writes it: %s', (_name, text) => {
    expect(utf8Length(text)).toBe(bytes(text));
  });

  it('is over the limit only past it, at the limit exactly too', () => {
    const text = '中'.repeat(10) + 'a'; // 31 bytes
    expect(utf8OverLimit(text, 31)).toBe(false);
    expect(utf8OverLimit(text, 30)).toBe(true);
    expect(utf8OverLimit('a'.repeat(30), 10)).toBe(true);
    expect(utf8OverLimit('😀'.repeat(5), 19)).toBe(true);
    expect(utf8OverLimit('😀'.repeat(5), 20)).toBe(false);
  });
});
