// @vitest-environment jsdom
// Both find engines on one table, against native matching on random text,
// and the flattened text of a real editor document.
import { afterEach, describe, expect, it } from 'vitest';
import { createEditor, viewOf, type Editor } from '../wysiwyg/editorSetup';
import type { FindOptions, FlatDoc } from './findEngine';
import { MATCH_CAP, findMatches, findMatchesInText, flattenDocText, lowerSameLength } from './findText';

const o = (p: Partial<FindOptions> = {}): FindOptions => ({ caseSensitive: false, wholeWord: false, regex: false, ...p });
// A flattened text whose units sit at positions 100, 101, ... with no separators.
const identityFlat = (text: string): FlatDoc => ({ text, positions: [...Array(text.length).keys()].map((i) => 100 + i) });

describe('both engines', () => {
  const cases: [string, string, string, FindOptions, [number, number][]][] = [
    ['empty query', 'abc', '', o(), []],
    ['two equal letters in four', 'aaaa', 'aa', o(), [[0, 2], [2, 4]]],
    ['case folded', 'Foo foo FOO', 'foo', o(), [[0, 3], [4, 7], [8, 11]]],
    ['case kept', 'Foo foo FOO', 'foo', o({ caseSensitive: true }), [[4, 7]]],
    ['whole word not inside a word', 'cat concat cat_x cat', 'cat', o({ wholeWord: true }), [[0, 3], [17, 20]]],
    ['whole word by punctuation and CJK', '(cat),中cat文', 'cat', o({ wholeWord: true }), [[1, 4], [7, 10]]],
    ['regex', 'a1 b22 c333', '\\d+', o({ regex: true }), [[1, 2], [4, 6], [8, 11]]],
    ['regex whole word', 'ab abc ab', 'ab', o({ regex: true, wholeWord: true }), [[0, 2], [7, 9]]],
    ['regex empty matches skipped', 'xaax', 'a*', o({ regex: true }), [[1, 3]]],
    ['regex only empty matches', 'abc', 'x*', o({ regex: true }), []],
    ['regex ^ is the whole text', 'ab\nab', '^ab', o({ regex: true }), [[0, 2]]],
    ['regex case folded', 'AB ab', 'ab', o({ regex: true }), [[0, 2], [3, 5]]],
    ['dotted capital I keeps offsets', 'İx ix', 'ix', o(), [[3, 5]]],
  ];
  it.each(cases)('%s', (_name, text, query, opts, want) => {
    expect(findMatchesInText(text, query, opts).map((m) => [m.from, m.to])).toEqual(want);
    const flat = identityFlat(text);
    const rich = findMatches(flat, query, opts);
    expect(rich.map((m) => [m.start, m.end])).toEqual(want);
    expect(rich.map((m) => [m.from, m.to])).toEqual(want.map(([s, e]) => [s + 100, e + 100]));
  });

  it('reports an invalid pattern with the engine message', () => {
    for (const run of [() => findMatchesInText('x', '(a', o({ regex: true })), () => findMatches(identityFlat('x'), '(a', o({ regex: true }))]) {
      expect(run).toThrowError(/^正则表达式无效：.+/);
    }
  });

  it('stops at the cap; in source text whole word counts only kept matches', () => {
    const text = 'ab '.repeat(6000);
    expect(findMatchesInText(text, 'ab', o())).toHaveLength(MATCH_CAP);
    expect(findMatches(identityFlat(text), 'ab', o({ regex: true }))).toHaveLength(MATCH_CAP);
    // 6,000 "xab" (never whole) then 6,000 " ab ": source mode keeps 5,000 whole ones.
    const mixed = 'xab'.repeat(6000) + ' ab'.repeat(6000);
    const src = findMatchesInText(mixed, 'ab', o({ wholeWord: true }));
    expect(src).toHaveLength(MATCH_CAP);
    expect(src[0].from).toBe(18001);
    // The rich engine caps before it filters, so the first 5,000 are all dropped.
    expect(findMatches(identityFlat(mixed), 'ab', o({ wholeWord: true }))).toEqual([]);
  });

  it('lowerSameLength lowers as each character alone would, on random text', () => {
    const byCharacter = (t: string) => [...t].map((ch) => (ch.toLowerCase().length === ch.length ? ch.toLowerCase() : ch)).join('');
    const alphabet = ['A', 'b', 'Σ', 'σ', 'ς', 'İ', 'I', 'ẞ', 'ß', '𐐀', 'Ǆ', ' ', '.', '中', '\uD800', '\n'];
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    for (let i = 0; i < 500; i++) {
      const t = Array.from({ length: rand(12) }, () => alphabet[rand(alphabet.length)]).join('');
      expect(lowerSameLength(t), JSON.stringify(t)).toBe(byCharacter(t));
    }
    expect(lowerSameLength('ΟΔΟΣ ΣΑ')).toBe('οδοσ σα');
  });

  it('lowerSameLength keeps every length', () => {
    for (const s of ['İSTANBUL', 'ẞ straße', 'ΑΒΓ abc', '𝐀x']) {
      const low = lowerSameLength(s);
      expect(low.length).toBe(s.length);
    }
    expect(lowerSameLength('ABC Ω')).toBe('abc ω');
  });
});

// A small seeded generator so that every run checks the same strings.
function rng(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x80000000;
  };
}

describe('against native matching on random strings', () => {
  const rand = rng(20261213);
  const pick = (alphabet: string, n: number) => Array.from({ length: n }, () => alphabet[Math.floor(rand() * alphabet.length)]).join('');

  it('plain text equals an indexOf loop', () => {
    for (let round = 0; round < 400; round++) {
      const text = pick('ab A', 1 + Math.floor(rand() * 60));
      const query = pick('ab', 1 + Math.floor(rand() * 3));
      const want: [number, number][] = [];
      for (let i = text.indexOf(query); i >= 0; i = text.indexOf(query, i + query.length)) want.push([i, i + query.length]);
      const opts = o({ caseSensitive: true });
      expect(findMatchesInText(text, query, opts).map((m) => [m.from, m.to])).toEqual(want);
      expect(findMatches(identityFlat(text), query, opts).map((m) => [m.start, m.end])).toEqual(want);
    }
  });

  it('regular expressions equal matchAll without its empty matches', () => {
    const patterns = ['a+', 'b*', 'a|ba', '(ab)+', 'a?b?', '[ab]{2}', '\\bab'];
    for (let round = 0; round < 400; round++) {
      const text = pick('abA ', Math.floor(rand() * 50));
      const query = patterns[Math.floor(rand() * patterns.length)];
      const caseSensitive = rand() < 0.5;
      const native = [...text.matchAll(new RegExp(query, caseSensitive ? 'g' : 'gi'))]
        .filter((m) => m[0].length > 0)
        .map((m) => [m.index!, m.index! + m[0].length]);
      const opts = o({ regex: true, caseSensitive });
      expect(findMatchesInText(text, query, opts).map((m) => [m.from, m.to])).toEqual(native);
      expect(findMatches(identityFlat(text), query, opts).map((m) => [m.start, m.end])).toEqual(native);
    }
  });
});

describe('the flattened document of the editor', () => {
  const editors: Editor[] = [];
  afterEach(async () => {
    while (editors.length) await editors.pop()!.destroy();
  });
  async function docOf(md: string) {
    const root = document.createElement('div');
    document.body.append(root);
    const e = createEditor(root, md);
    await e.create();
    editors.push(e);
    return viewOf(e).state.doc;
  }

  it('keeps touching runs together and separates blocks and inline nodes', async () => {
    const doc = await docOf('pl**ai**n three\n\nfoo\n\nbar ![alt text](x.png) baz\n\n```js\ncode **x**\n```\n');
    const flat = flattenDocText(doc);
    expect(flat.text).toBe('plain three\nfoo\nbar \n baz\ncode **x**');
    expect(flat.positions).toHaveLength(flat.text.length);
    // Every unit maps to the same character in the document.
    for (let i = 0; i < flat.text.length; i++) {
      if (flat.positions[i] < 0) expect(flat.text[i]).toBe('\n');
      else expect(doc.textBetween(flat.positions[i], flat.positions[i] + 1)).toBe(flat.text[i]);
    }
    const q = (query: string, opts = o()) => findMatches(flat, query, opts).map((m) => doc.textBetween(m.from, m.to));
    expect(q('plain')).toEqual(['plain']); // bold inside a plain word
    expect(q('threefoo')).toEqual([]);
    expect(q('three\nfoo', o({ regex: true }))).toEqual([]); // across a block boundary
    expect(q('alt')).toEqual([]); // alt texts are not text
    expect(q('**')).toEqual(['**', '**']); // only the code block has literal markers
  });
});
