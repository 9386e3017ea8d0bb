import { describe, expect, it } from 'vitest';
import { touchMounted } from './editorArea';

describe('touchMounted', () => {
  const open = (ids: string) => new Set(ids.split(''));
  it.each([
    ['', 'a', 'abc', 'a'],
    ['abc', 'b', 'abc', 'bac'],
    ['fedcba', 'g', 'abcdefg', 'gfedcb'],
    ['abc', 'd', 'acd', 'dac'],
  ])('%j activating %j (open %j) gives %j', (list, id, ids, expected) => {
    expect(touchMounted(list.split('').filter(Boolean), id, open(ids)).join('')).toBe(expected);
  });

  it('returns the same list when nothing changes', () => {
    const list = ['a', 'b'];
    expect(touchMounted(list, 'a', open('ab'))).toBe(list);
  });
});
