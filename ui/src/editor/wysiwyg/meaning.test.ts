// @vitest-environment jsdom
// Reading a document into a real editor and writing it back keeps what it
// means: checked with the CommonMark reference renderer (which shares no code
// with the editor), and by reading the written text into a second editor and
// comparing the documents.
import { describe, expect, it } from 'vitest';
import type { Mark, Node as PMNode, Schema } from '@milkdown/kit/prose/model';
import { getMarkdown } from './markdownIO';
import { schemaOf, viewOf } from './editorSetup';
import { destroyEditorsAfterEach, load } from './testEditors';
import { renderReference as render, withoutRepeatedMarks } from './referenceRender';

destroyEditorsAfterEach();

// [name, file, what the editor writes]
const cases: [string, string, string][] = [
  ['list item holding a list', '- - foo', '- - foo\n'],
  ['list item holding a rule', '- Foo\n- * * *', '- Foo\n- ***\n'],
  ['list item holding a quote', '> 1. > Blockquote\ncontinued here.', '> 1. > Blockquote\n>    > continued here.\n'],
  ['list item holding a heading', '- # Foo\n- Bar\n  ---\n  baz', '- # Foo\n- ## Bar\n  baz\n'],
  ['list item holding an indented code block', '-\t\tfoo', '- ```\n    foo\n  ```\n'],
  ['fenced code with blank lines in a list item', '- a\n- ```\n  b\n\n\n  ```\n- c', '- a\n- ```\n  b\n\n\n  ```\n- c\n'],
  ['three lists deep', '1. - 2. foo', '1. - 2. foo\n'],
  ['empty list items', '- foo\n-\n- bar', '- foo\n-\n- bar\n'],
  ['empty quote', '>', '>\n'],
  ['empty task items', '- [ ] <br />\n- [x] <br />\n\n  ```\n  c\n  ```', '- [ ] <br />\n\n- [x] <br />\n\n  ```\n  c\n  ```\n'],
  ['kept empty paragraph before a paragraph in an item', '- <br />\n\n  text', '- <br />\n\n  text\n'],
  ['empty paragraph after text in a tight item', '- a\n\n  <br />\n- b', '- a\n\n  <br />\n\n- b\n'],
  ['emphasis around parentheses', '*(*foo*)*', '*(foo)*\n'],
  ['strong repeated inside strong', '__foo, __bar__, baz__', '**foo, bar, baz**\n'],
  ['emphasis inside strong inside emphasis', '*foo **bar *baz* bim** bop*', '*foo **bar baz bim** bop*\n'],
  ['soft break inside emphasis', '**foo *bar **baz**\nbim* bop**', '**foo *bar baz\nbim* bop**\n'],
  ['emphasis on part of a link', '[*foo* bar][]\n\n[*foo* bar]: /url "title"', '[*foo* bar](/url "title")\n'],
  ['strong around emphasis at its start', '***foo* bar**', '**_foo_ bar**\n'],
  // the writer's own escaping keeps "***" from closing inside the word
  ['both marks inside a word', 'foo***bar***baz', 'fo&#x6F;***bar***&#x62;az\n'],
  ['empty link', '[](./target.md)', '[](./target.md)\n'],
  ['empty link without target', 'a []() b', 'a []() b\n'],
  ['empty link with title and space', '[](<a b> "t")', '[](<a b> "t")\n'],
  ['empty reference link', '[][foo]\n\n[foo]: a(b)c', '[](a\\(b\\)c)\n'],
  ['code and emphasis in a link', '[`a` *b*](u) c', '[`a` *b*](u) c\n'],
  ['marks around whole links', '**[a](u)** *<https://x.y>*', '**[a](u)** *<https://x.y>*\n'],
  ['definition in a loose list', '- a\n- b\n\n  [ref]: /url\n- d', '- a\n\n- b\n\n- d\n'],
  ['definition used in a list item', '- [x][r]\n\n  [r]: /u\n- y', '- [x](/u)\n\n- y\n'],
  ['marks in table cells', '| [*a* b](/u) |\n| - |\n| ~~c **d**~~**e** |', '| [*a* b](/u)      |\n| ---------------- |\n| ~~c **d**~~**e** |\n'],
  ['img tag with more than an image holds', '<img src="a.png" align="right" alt="x" width="180" height="94">', '<img src="a.png" align="right" alt="x" width="180" height="94">\n'],
  ['img tag with a bare attribute', 'a <img src="a.png" width="3" hidden> b', 'a <img src="a.png" width="3" hidden> b\n'],
  ['img tag with a repeated attribute', '<img src="a.png" width="3" width="4">', '<img src="a.png" width="3" width="4">\n'],
  ['img tag an image holds', '<img alt=\'x\' SRC="a.png" width="3"/>', '<img src="a.png" alt="x" width="3">\n'],
  ['no-break space at a line start', '&nbsp;a\n&nbsp;b', '&#xA0;a\n&#xA0;b\n'],
];

// A document as JSON without what the writer does not keep: the marker a
// mark was read with, and the looseness of single items in a loose list
// (the list's own looseness is kept).
function meaningOf(doc: PMNode): unknown {
  return JSON.parse(JSON.stringify(doc.toJSON()), function (key, value) {
    if (key === 'marker') return undefined;
    if (value && typeof value === 'object' && value.attrs?.spread === true && Array.isArray(value.content)) {
      for (const item of value.content) if (item.type === 'list_item') delete item.attrs.spread;
    }
    return value;
  });
}

// Cases the reference renderer does not judge (the documents are still
// compared): why for each.
const notRendered = new Map([
  // a kept empty paragraph needs a blank line after its "<br />" line, so the
  // tight item that holds it is written loose
  ['- a\n\n  <br />\n- b', 'the item turns loose'],
  // CommonMark has no tables; the columns are padded when written
  ['| [*a* b](/u) |\n| - |\n| ~~c **d**~~**e** |', 'a GFM table'],
  // a sized image is written as the dialect's own tag
  ['<img alt=\'x\' SRC="a.png" width="3"/>', 'the tag in the written form'],
]);

describe('a round trip keeps the meaning', () => {
  it.each(cases)('%s', async (_name, input, expected) => {
    const first = await load(input);
    const written = getMarkdown(first);
    expect(written).toBe(expected);
    if (!notRendered.has(input)) expect(withoutRepeatedMarks(render(written))).toBe(withoutRepeatedMarks(render(input)));
    const second = await load(written);
    expect(getMarkdown(second)).toBe(written);
    expect(meaningOf(viewOf(second).state.doc)).toEqual(meaningOf(viewOf(first).state.doc));
  });
});

// Marks laid over text in the editor, as a user can set them: each run is
// [text, marks], "\n" a soft line break. The written Markdown must read back
// to the same document.
type Run = [string, string[]];
const layouts: [string, Run[]][] = [
  ['strong over emphasis that goes on', [['a ', ['strong']], ['b', ['strong', 'emphasis']], [' c', ['emphasis']]]],
  ['emphasis ending in punctuation before a letter', [['foo.', ['emphasis']], ['bar', []]]],
  ['strong starting after a letter with punctuation', [['x', []], ['(y)', ['strong']], ['z', []]]],
  ['link over two marks', [['a', ['link', 'emphasis']], ['b', ['link', 'strong']], ['c', ['link']]]],
  ['emphasis over a link and text', [['a', ['emphasis', 'link']], ['b', ['emphasis']]]],
  ['strike across strong', [['a', ['strike_through']], ['b', ['strike_through', 'strong']], ['c', ['strong']]]],
  ['marks with spaces at their edges', [['x', []], [' y ', ['emphasis']], ['z', ['strong']], [' ', ['strong']]]],
  ['emphasis starting at a soft line break', [['a', []], ['\n', ['emphasis']], ['b', ['emphasis']]]],
  ['emphasis ending at a soft line break', [['a', ['strong']], ['\n', ['strong']], ['b', []]]],
  ['soft line break inside both marks', [['a', ['strong']], ['b', ['strong', 'emphasis']], ['\n', ['strong', 'emphasis']], ['c', ['emphasis']]]],
  ['all three on one word between words', [['p', []], ['q', ['emphasis', 'strong', 'strike_through']], ['r', []]]],
];

function paragraphOf(schema: Schema, runs: Run[]): PMNode {
  const marksOf = (names: string[]): Mark[] =>
    names.map((n) => (n === 'link' ? schema.marks.link.create({ href: '/u' }) : schema.marks[n].create()));
  return schema.nodes.paragraph.create(
    null,
    runs.map(([text, names]) =>
      text === '\n'
        ? schema.nodes.hardbreak.create({ isInline: true }, null, marksOf(names))
        : schema.text(text, marksOf(names)),
    ),
  );
}

describe('marks set in the editor read back over the same text', () => {
  it.each(layouts)('%s', async (_name, runs) => {
    const first = await load('x');
    const view = viewOf(first);
    const para = paragraphOf(schemaOf(first), runs);
    view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, para));
    const written = getMarkdown(first);
    expect(written).not.toContain('&#xA;');
    const second = await load(written);
    const back = viewOf(second).state.doc.firstChild!;
    // the same text under the same marks, character by character (whitespace
    // at the edge of a mark may leave the mark, which shows the same)
    const marksAt = (p: PMNode) => {
      const out: string[] = [];
      p.forEach((t) => {
        const marks = t.marks.map((m) => m.type.name).sort().join(',');
        if (!t.isText) out.push(t.type.name);
        else for (const ch of t.text!) out.push(`${ch}:${/\s/.test(ch) ? '' : marks}`);
      });
      return out;
    };
    expect(marksAt(back)).toEqual(marksAt(para));
  });
});
