// @vitest-environment jsdom
// Both find engines on one table, against native matching on random text,
// and the flattened text of a real editor document.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Node as PMNode } from '@milkdown/kit/prose/model';
import { createEditor, viewOf, type Editor } from '../wysiwyg/editorSetup';
import type { FindMatch, FindOptions, FlatDoc } from './findEngine';
import { INLINE_FORMULA, MATCH_CAP, findMatches, isWholeWordAt, findMatchesInText, flattenDocText, formulaSpan, lowerSameLength } from './findText';

const o = (p: Partial<FindOptions> = {}): FindOptions => ({ caseSensitive: false, wholeWord: false, regex: false, ...p });
// A flattened text whose units sit at positions 100, 101, ... with no separators.
const identityFlat = (text: string): FlatDoc => ({
  text,
  positionAt: (i) => (i >= 0 && i < text.length ? 100 + i : -1),
  rangeOf: (s, e) => ({ from: 100 + s, to: 100 + e }),
});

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
    // Every unit maps to the same character in the document.
    for (let i = 0; i < flat.text.length; i++) {
      const p = flat.positionAt(i);
      if (p < 0) expect(flat.text[i]).toBe('\n');
      else expect(doc.textBetween(p, p + 1)).toBe(flat.text[i]);
    }
    const q = (query: string, opts = o()) => findMatches(flat, query, opts).map((m) => doc.textBetween(m.from, m.to));
    expect(q('plain')).toEqual(['plain']); // bold inside a plain word
    expect(q('threefoo')).toEqual([]);
    expect(q('three\nfoo', o({ regex: true }))).toEqual([]); // across a block boundary
    expect(q('alt')).toEqual([]); // alt texts are not text
    expect(q('**')).toEqual(['**', '**']); // only the code block has literal markers
  });
});

// The flattened text as one walk over the whole document, one position per
// unit: what the kept per-block text must always equal.
function referenceFlat(doc: PMNode): { text: string; positions: number[] } {
  let text = '';
  const positions: number[] = [];
  let lastEnd = -1;
  let breakNext = false;
  const run = (t: string, pos: number, step: number) => {
    if (text.length > 0 && (breakNext || pos > lastEnd || step === 0)) {
      text += '\n';
      positions.push(-1);
    }
    for (let i = 0; i < t.length; i++) positions.push(pos + i * step);
    text += t;
  };
  doc.descendants((node, pos) => {
    if (node.type.name === INLINE_FORMULA) {
      const value = String(node.attrs.value ?? '');
      if (value) {
        run(value, pos, 0);
        breakNext = true;
      }
      return false;
    }
    if (!node.isText || !node.text) return true;
    run(node.text, pos, 1);
    lastEnd = pos + node.text.length;
    breakNext = false;
    return false;
  });
  return { text, positions };
}

// Every unit's position, and the range of every span up to `width` units,
// against the reference.
function expectSameAsReference(doc: PMNode, width = 6) {
  const flat = flattenDocText(doc);
  const ref = referenceFlat(doc);
  expect(flat.text).toBe(ref.text);
  for (let i = -1; i <= ref.text.length; i++) expect(flat.positionAt(i), `unit ${i}`).toBe(ref.positions[i] ?? -1);
  for (let s = 0; s < ref.text.length; s++) {
    for (let e = s + 1; e <= Math.min(ref.text.length, s + width); e++) {
      const units = ref.positions.slice(s, e);
      const want = units.includes(-1) ? null : { from: units[0], to: units[units.length - 1] + 1 };
      expect(flat.rangeOf(s, e), `span ${s}-${e}`).toEqual(want);
    }
  }
}

describe('the flattened text kept per block', () => {
  const editors: Editor[] = [];
  afterEach(async () => {
    vi.restoreAllMocks();
    while (editors.length) await editors.pop()!.destroy();
  });
  async function viewFor(md: string) {
    const root = document.createElement('div');
    document.body.append(root);
    const e = createEditor(root, md);
    await e.create();
    editors.push(e);
    return viewOf(e);
  }

  const rich = [
    '# Title with `code`',
    '',
    'A [link](x) and **bo*ld*er** text, then $x^2$ inline and $$ empty, and a ![pic](p.png) here.  ',
    'after a hard break',
    '',
    '- one',
    '- two $a$',
    '  - nested',
    '',
    '1. first',
    '2. second',
    '',
    '- [ ] task',
    '- [x] done',
    '',
    '| a | b |',
    '| - | - |',
    '| c | $d$ |',
    '',
    '> quoted *text*',
    '',
    '```js',
    'let x = 1;',
    '```',
    '',
    '$$',
    'E = mc^2',
    '$$',
    '',
    '---',
    '',
    'tail',
  ].join('\n');

  it('equals one walk over the whole document, unit by unit and span by span', async () => {
    const view = await viewFor(rich);
    expectSameAsReference(view.state.doc);
    // The formula's source is searchable; the block formula and the alt text are not.
    const q = (query: string) => findMatches(flattenDocText(view.state.doc), query, o()).map((m) => view.state.doc.textBetween(m.from, m.to, '', (n) => String(n.attrs.value ?? '')));
    expect(q('x^2')).toEqual(['x^2']);
    expect(q('mc^2')).toEqual([]);
    expect(q('pic')).toEqual([]);
  });

  it('keeps a formula apart from the text that touches it', async () => {
    const view = await viewFor('ab$cd$ef and $xyz$');
    const doc = view.state.doc;
    const flat = flattenDocText(doc);
    expect(flat.text).toBe('ab\ncd\nef and \nxyz');
    const cases: [string, number][] = [
      ['bc', 0],
      ['de', 0],
      ['b\nc', 0],
      ['cd', 1],
      ['y', 1],
      ['ef', 1],
    ];
    for (const [query, n] of cases) expect(findMatches(flat, query, o({ regex: query.includes('\\') })), query).toHaveLength(n);
    // A match inside a formula is the formula's node, and its place in the source.
    const [m] = findMatches(flat, 'y', o());
    expect(doc.nodeAt(m.from)?.type.name).toBe(INLINE_FORMULA);
    expect(formulaSpan(flat, doc, m)).toEqual({ offset: 1, length: 1 });
  });

  it('after edits flattens only the blocks that changed and still equals the whole walk', async () => {
    const md = Array.from({ length: 60 }, (_, i) => (i % 3 === 0 ? `## Head ${i}` : `Para ${i} with *some* text $f_${i}$.`)).join('\n\n');
    const view = await viewFor(md);
    flattenDocText(view.state.doc);
    // A position a few units into the text of top-level block i.
    const inside = (doc: PMNode, i: number) => {
      let pos = 0;
      for (let k = 0; k < i; k++) pos += doc.child(k).nodeSize;
      return pos + 4;
    };
    let calls = vi.spyOn(PMNode.prototype, 'descendants');
    const edits: [string, (tr: ReturnType<typeof view.state.tr.insertText>) => void][] = [
      ['typing in one block', (tr) => tr.insertText('XY', 5)],
      ['deleting across two blocks', (tr) => tr.delete(inside(tr.doc, 1), inside(tr.doc, 4))],
      ['a new block', (tr) => tr.insert(0, view.state.schema.nodes.paragraph.create(null, view.state.schema.text('new first')))],
    ];
    for (const [name, edit] of edits) {
      const tr = view.state.tr;
      edit(tr);
      view.dispatch(tr);
      calls.mockClear();
      expect(flattenDocText(view.state.doc).text.length, name).toBeGreaterThan(0);
      // One or two blocks are new; the rest are taken as they were.
      expect(calls.mock.calls.length, name).toBeLessThanOrEqual(2);
      expect(calls.mock.calls.length, name).toBeGreaterThan(0);
      expect(calls.mock.contexts, name).not.toContain(view.state.doc);
      // The same document asked again costs nothing.
      calls.mockClear();
      expect(flattenDocText(view.state.doc)).toBe(flattenDocText(view.state.doc));
      expect(calls).not.toHaveBeenCalled();
      calls.mockRestore();
      expectSameAsReference(view.state.doc, 3);
      calls = vi.spyOn(PMNode.prototype, 'descendants');
    }
  });

  it('looks up a match\'s range only when it is read, and then the same range as at once', async () => {
    const view = await viewFor(`${rich}\n\nab$ab$ab **a**b\n\n\`\`\`\nab\nab\n\`\`\``);
    const flat = flattenDocText(view.state.doc);
    const cases: [string, FindOptions][] = [
      ['ab', o()],
      ['a', o({ wholeWord: true })],
      ['t', o({ caseSensitive: true })],
      // Across a code block's line (kept) and across separators (dropped).
      ['b\\na', o({ regex: true })],
      ['[a-z]\\n[a-z]', o({ regex: true })],
      ['x\\^2|e', o({ regex: true })],
    ];
    for (const [query, opts] of cases) {
      let lookups = 0;
      const counted: FlatDoc = { ...flat, text: flat.text, rangeOf: (s, e) => (lookups++, flat.rangeOf(s, e)) };
      const matches = findMatches(counted, query, opts);
      expect(matches.length, query).toBeGreaterThan(0);
      // Native matching; a match is kept when it has a range.
      const re = new RegExp(opts.regex ? query : query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), opts.caseSensitive ? 'g' : 'gi');
      const spans = [...flat.text.matchAll(re)]
        .map((m) => [m.index, m.index + m[0].length])
        .filter(([s, e]) => !opts.wholeWord || isWholeWordAt(flat.text, s, e));
      const kept = spans.filter(([s, e]) => flat.rangeOf(s, e) !== null);
      expect(matches.map((m) => [m.start, m.end]), query).toEqual(kept);
      if (query.startsWith('[a-z]')) expect(kept.length, 'some cross a separator').toBeLessThan(spans.length);
      // Only a span with a line break among its units is looked up by the search.
      expect(lookups, query).toBe(spans.filter(([s, e]) => flat.text.slice(s, e).includes('\n')).length);
      // Read, each has the range of an eager lookup, looked up once.
      const eager = matches.map((m) => flat.rangeOf(m.start!, m.end!));
      expect(eager, query).not.toContain(null);
      expect(matches.map((m) => ({ from: m.from, to: m.to })), query).toEqual(eager);
      const after = lookups;
      expect(matches.map((m) => [m.from, m.to]), query).toEqual(eager.map((r) => [r!.from, r!.to]));
      expect(lookups, query).toBe(after);
    }
  });

  it('finds with the kept lower-case text as with the text lowered whole', async () => {
    const view = await viewFor('ÀB Σx ab\n\nİx AB **aB**\n\n`Ab`');
    const flat = flattenDocText(view.state.doc);
    for (const query of ['ab', 'σx', 'ix', 'AB']) {
      const { text, positionAt, rangeOf } = flat;
    const viaPlain = findMatches({ text, positionAt, rangeOf }, query, o());
      const ranges = (ms: FindMatch[]) => ms.map((m) => [m.start, m.end, m.from, m.to]);
      expect(ranges(findMatches(flat, query, o())), query).toEqual(ranges(viaPlain));
    }
    expect(findMatches(flat, 'ab', o())).toHaveLength(4);
  });
});
