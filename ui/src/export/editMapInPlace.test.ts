// The reader's edit maps applied in place give the same events, the same tree
// and the same exported page as the library's own `consume`, and leave the
// events before the first change untouched.
import { EditMap } from 'micromark-util-edit-map';
import type { Event } from 'micromark-util-types';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkParse from 'remark-parse';
import { unified } from 'unified';
import { afterEach, describe, expect, it } from 'vitest';
import { writerDocument } from '../../../bench/writer_document.mjs';
import { seededDraws } from '../testing/seededRandom';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';
import { consumeInPlace, installInPlaceEditMap } from '../common/editMapInPlace';
import { renderHtmlDocument, type ExportOptions } from './render';

const libraryConsume = EditMap.prototype.consume;
const useConsume = (consume: unknown) => {
  (EditMap.prototype as unknown as { consume: unknown }).consume = consume;
};
afterEach(() => useConsume(consumeInPlace));

// Blocks that hold raw HTML, cross blank lines, or nest containers with lazy
// lines: each closes list items and quotes in its own way.
const HOSTILE = [
  '<details open><summary>more</summary>\n\nhidden *text*\n\n</details>',
  'a <script>window.ran=1</script> b',
  '<img src="x.png" onerror="window.ran=1"> <iframe srcdoc="<script>top.ran=1</script>"></iframe>',
  '<a href="javascript:alert(1)">x</a> [y](javascript:alert(2)) ![d](data:text/html;base64,PGI+)',
  '<!--\n\na comment across blank lines\n\n-->',
  '$$\n\\int_0^1 x\\,dx\n\n$$',
  '```js\nconst a = [1];\n\nconst b = a;\n```',
  '- item\n\n  continued after a blank line\n\n- next <kbd>Ctrl</kbd>',
  '> quote\nlazy line\n> - list in a quote\nlazy again\n>\n> > nested\n\nafter',
  '1. one\n   - two\n     - three\n       > deep quote\n4. four\n\n   | a | b |\n   |---|---|\n   | 1 | 2 |\nlazy row',
  'Title\n===\n\nSub\n---\n\n- [x] done\n- [ ] open\n\n> | t |\n> |---|\n| lazy |',
  'A note[^n] and a [ref][r].\n\n[^n]: the note\n    with more\n\n[r]: https://e.org "t"\n\n* a\n+ b\n- c',
  '<div align="center">\n\n**centred** markdown\n\n</div>\n\n<svg><script>x()</script></svg>',
];

function withHostile(text: string): string {
  const sections = text.split(/\n(?=## )/);
  return sections.map((s, i) => (i % 2 === 1 ? `${s}\n${HOSTILE[i % HOSTILE.length]}\n\n` : s)).join('\n');
}

const reader = unified().use(remarkParse).use(remarkGfm).use(remarkMath);
const options: ExportOptions = { title: 't', themeId: 'default', imageMode: 'relative', docDir: '/d/notes', exportDir: '/d/out' };

describe('applying the reader’s edits in place', () => {
  // First, while nothing has read yet: the export puts it in place itself.
  it('is what the export reads with', async () => {
    expect(EditMap.prototype.consume).toBe(libraryConsume);
    await renderHtmlDocument('- a\n- b\n', options);
    expect(EditMap.prototype.consume).toBe(consumeInPlace);
  }, HEAVY_TEST_BUDGET_MS);
  it('gives the list the library gives, for any set of changes', () => {
    const draws = seededDraws(34);
    for (let round = 0; round < 400; round++) {
      const length = draws.int(40);
      const events = Array.from({ length }, (_, i) => ['enter', { id: i }, {}] as unknown as Event);
      const mine = new EditMap();
      const theirs = new EditMap();
      for (let k = draws.int(6); k > 0; k--) {
        const at = draws.int(length + 1);
        const remove = draws.int(Math.min(4, length - at) + 1);
        const add = Array.from({ length: draws.int(4) }, (_, j) => ['exit', { added: `${round}.${k}.${j}` }, {}] as unknown as Event);
        const before = draws.int(2) === 1;
        for (const map of [mine, theirs]) (before ? map.addBefore : map.add).call(map, at, remove, [...add]);
      }
      const expected = [...events];
      libraryConsume.call(theirs, expected);
      const actual = [...events];
      consumeInPlace.call(mine, actual);
      expect(actual).toEqual(expected);
      expect(mine.map).toHaveLength(0);
      expect(mine.index.size).toBe(0);
    }
  });

  it('leaves the events before the first change where they are', () => {
    let reads = 0;
    const events = Array.from({ length: 6 }, (_, i) => ['enter', { id: i }, {}] as unknown as Event);
    Object.defineProperty(events, 0, {
      configurable: true,
      enumerable: true,
      get: () => {
        reads++;
        return ['enter', { id: 0 }, {}];
      },
    });
    const map = new EditMap();
    map.add(4, 1, [['exit', { id: 'x' }, {}] as unknown as Event]);
    consumeInPlace.call(map, events);
    expect(reads).toBe(0);
    expect(Object.getOwnPropertyDescriptor(events, 0)?.get).toBeDefined();
    expect(events.slice(1).map((e) => (e[1] as unknown as { id: unknown }).id)).toEqual([1, 2, 3, 'x', 5]);
  });

  it.each([
    ['a writer’s document', writerDocument(200_000)],
    ['a writer’s document with nested containers and HTML of its own', withHostile(writerDocument(200_000))],
    ['the hostile blocks alone', HOSTILE.join('\n\n')],
  ])('reads %s into the same tree and exports the same page', async (_name, text) => {
    installInPlaceEditMap();
    useConsume(libraryConsume);
    const expectedTree = reader.parse(text);
    const expectedPage = await renderHtmlDocument(text, options);
    useConsume(consumeInPlace);
    expect(reader.parse(text)).toEqual(expectedTree);
    const page = await renderHtmlDocument(text, options);
    expect(page).toBe(expectedPage);
    expect(page).not.toMatch(/<script|onerror|javascript:|<iframe|data:text/i);
  }, HEAVY_TEST_BUDGET_MS);
});
