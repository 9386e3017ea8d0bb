// @vitest-environment jsdom
// The Markdown dialect: documents loaded into a real editor and written back.
import { describe, expect, it } from 'vitest';
import { createEditor, cursorLineCol, viewOf } from './editorSetup';
import { cssWidth } from './editorSchema';
import { editorCommands, insertLinkedText, insertPlainLines, undoCommand } from './editorCommands';
import { getMarkdown } from './markdownIO';
import { listImageSources, replaceImageSource, updateImageForElement } from './imageOps';
import { destroyEditorsAfterEach, keep, load } from './testEditors';
import { decodeAttrEntities, escapeAttr, parseImgTag } from './imgHtml';
import { TextSelection } from '@milkdown/kit/prose/state';
import { uploadConfig } from '@milkdown/kit/plugin/upload';
import { schemaCtx } from '@milkdown/kit/core';

destroyEditorsAfterEach();

const roundTrips: [string, string, string][] = [
  ['sized image alone', '<img src="a.png" alt="x" width="300">', '<img src="a.png" alt="x" width="300">\n'],
  ['sized image with title and percent', '<IMG SRC="a b.png" title="T" width = "50%" />', '<img src="a b.png" alt="" title="T" width="50%">\n'],
  ['sized image in a list item', '- <img src="b.png" width="3">', '- <img src="b.png" alt="" width="3">\n'],
  ['sized image in a quote', '> <img src="c.png" width="3">', '> <img src="c.png" alt="" width="3">\n'],
  ['sized image inside text', 'see <img src="d.png" width="10"> here', 'see <img src="d.png" alt="" width="10"> here\n'],
  ['unquoted src stays HTML', '<img src=c.png width="3">', '<img src=c.png width="3">\n'],
  ['img sharing its HTML with text stays HTML', '<p><img src="a.png" width="3"></p>', '<p><img src="a.png" width="3"></p>\n'],
  ['plain image', '![alt](p.png "t")', '![alt](p.png "t")\n'],
  [
    'attribute characters survive, other entities stay text',
    '<img src="a.png" alt="&amp;&quot;&lt;&gt;&#39;&copy;" width="1">',
    '<img src="a.png" alt="&amp;&quot;&lt;&gt;\'&amp;copy;" width="1">\n',
  ],
  ['table with alignment', '| a | b | c |\n|:-|:-:|-:|\n| 1 | 22 | 3 |', '| a  |  b  |  c |\n| :- | :-: | -: |\n| 1  |  22 |  3 |\n'],
  ['table without alignment', '|a|b|\n|-|-|\n|x|y|', '| a | b |\n| - | - |\n| x | y |\n'],
  ['task list', '- [ ] open\n- [x] done', '- [ ] open\n- [x] done\n'],
  ['math inline and block', 'E $x^2$ F\n\n$$\n\\int f\n$$', 'E $x^2$ F\n\n$$\n\\int f\n$$\n'],
  ['nested lists', '1. a\n   - b\n     - c\n2. d', '1. a\n   - b\n     - c\n2. d\n'],
  ['code fences with language and backticks', '```ts\nlet a = 1\n```\n\n````\n```\n````', '```ts\nlet a = 1\n```\n\n````\n```\n````\n'],
  ['hard breaks and soft breaks', 'a\\\nb  \nc\nd', 'a\\\nb\\\nc\nd\n'],
  ['emphasis and strong markers', '_a_ __b__ *c* **d** ~~e~~', '*a* **b** *c* **d** ~~e~~\n'],
  ['adjacent bullet lists stay two', '- a\n- b\n\n+ c', '- a\n- b\n\n* c\n'],
  ['heading with closing hashes', '## Title ##', '## Title\n'],
  ['blockquote with blank line', '> a\n>\n> b', '> a\n>\n> b\n'],
  ['thematic break', '---', '***\n'],
  ['empty document', '', '<br />\n'],
  ['empty paragraph between', 'a\n\n<br />\n\nb', 'a\n\n<br />\n\nb\n'],
  ['autolink', '<https://example.com>', '<https://example.com>\n'],
  ['link with title', '[t](http://x.y "T")', '[t](http://x.y "T")\n'],
  ['Chinese text', '# 标题\n\n你好，世界', '# 标题\n\n你好，世界\n'],
];

describe('Markdown dialect round trip', () => {
  it.each(roundTrips)('%s', async (_n, input, expected) => {
    const e = await load(input);
    const out = getMarkdown(e);
    expect(out).toBe(expected);
    // what the editor writes reads back to the same text
    const again = await load(out);
    expect(getMarkdown(again)).toBe(out);
  });

  it('draws a sized image at its width and writes image syntax once the width is cleared', async () => {
    const e = await load('<img src="a.png" alt="x" width="300">');
    const img = viewOf(e).dom.querySelector('img[src]') as HTMLImageElement;
    expect(img.style.width).toBe('300px');
    expect(updateImageForElement(e, img, { width: null })).toBe(true);
    expect(getMarkdown(e)).toBe('![x](a.png)\n');
  });
});

describe('editor operations', () => {
  it('insertTable defaults to a 3 by 3 table with every column left-aligned', async () => {
    const e = await load('');
    editorCommands.insertTable(e);
    expect(getMarkdown(e)).toBe('|    |    |    |\n| :- | :- | :- |\n|    |    |    |\n|    |    |    |\n');
  });

  it('setAlign in a body cell aligns the whole column and keeps the cursor', async () => {
    const e = await load('| a | b |\n|-|-|\n| 1 | 2 |');
    const view = viewOf(e);
    let pos = -1;
    view.state.doc.descendants((n, p) => {
      if (n.isText && n.text === '2') pos = p + 1;
    });
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
    editorCommands.setAlign(e, 'center');
    expect(getMarkdown(e)).toBe('| a |  b  |\n| - | :-: |\n| 1 |  2  |\n');
    expect(view.state.selection.from).toBe(pos);
  });

  it('pasting three lines inside a paragraph joins the outer lines to the text around', async () => {
    const e = await load('helloworld');
    const view = viewOf(e);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 6)));
    insertPlainLines(view, 'A\r\n# B\nC\n');
    expect(getMarkdown(e)).toBe('helloA\n\n\\# B\n\nCworld\n');
  });

  it('lists image sources once and replaces a source as one undoable edit', async () => {
    const e = await load('![a](x.png) ![b](x.png) ![c]() <img src="y.png" width="2">');
    expect(listImageSources(e)).toEqual(['x.png', 'y.png']);
    expect(replaceImageSource(e, 'nope.png', 'z')).toBe(0);
    expect(replaceImageSource(e, 'x.png', 'z.png')).toBe(2);
    expect(listImageSources(e)).toEqual(['z.png', 'y.png']);
    undoCommand(e);
    expect(listImageSources(e)).toEqual(['x.png', 'y.png']);
  });

  it('insertLinkedText refuses an empty target and links the text otherwise', async () => {
    const e = await load('a');
    expect(insertLinkedText(e, 'doc.pdf', '')).toBe(false);
    expect(getMarkdown(e)).toBe('a\n');
    expect(insertLinkedText(e, 'doc.pdf', 'files/doc.pdf')).toBe(true);
    expect(getMarkdown(e)).toContain('[doc.pdf](files/doc.pdf)');
  });
});

describe('cursorLineCol', () => {
  it('counts textblocks in document order and the column inside the block', async () => {
    const e = await load('# ab\n\ncd ![i](x.png) ef\n\n- gh\n\n***\n\nij');
    const { doc } = viewOf(e).state;
    const at = (pos: number) => cursorLineCol(TextSelection.create(doc, pos));
    const starts: number[] = [];
    doc.descendants((n, p) => {
      if (n.isTextblock) starts.push(p + 1);
      return !n.isTextblock;
    });
    expect(at(starts[0] + 2)).toEqual({ line: 1, col: 3 });
    // the image counts as one column
    expect(at(starts[1] + 5)).toEqual({ line: 2, col: 6 });
    expect(at(starts[2])).toEqual({ line: 3, col: 1 });
    expect(at(starts[3] + 1)).toEqual({ line: 4, col: 2 });
  });

  it('gives, at every position of nested documents, what counting the textblocks before it gives', async () => {
    const e = await load(
      '# t\n\n> q1\n>\n> - a\n>   - b\n>\n>     c\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n1. one\n2. two\n   > three\n\n```\ncode\n```\n\n***\n\n- [ ] task\n\nend',
    );
    const view = viewOf(e);
    const reference = (doc: typeof view.state.doc, pos: number) => {
      let n = 0;
      doc.descendants((node, p) => {
        if (p >= pos) return false;
        if (node.isTextblock) {
          n++;
          return false;
        }
        return true;
      });
      return n;
    };
    // twice: the second pass reads the counts kept from the first
    for (let pass = 0; pass < 2; pass++) {
      const { doc } = view.state;
      for (let pos = 0; pos <= doc.content.size; pos++) {
        const $pos = doc.resolve(pos);
        const sel = TextSelection.between($pos, $pos);
        const $head = sel.$head;
        const expected =
          $head.depth === 0
            ? { line: 1 + reference(doc, $head.pos), col: 1 }
            : !$head.parent.isTextblock
              ? { line: 1, col: 1 }
              : { line: 1 + reference(doc, $head.before()), col: 1 + $head.parentOffset };
        expect(cursorLineCol(sel), `pos ${pos}`).toEqual(expected);
      }
      // an edit in the middle: unchanged blocks keep their counts
      view.dispatch(view.state.tr.insertText('x', doc.child(2).nodeSize + doc.child(0).nodeSize + doc.child(1).nodeSize + 3));
    }
  });
});

describe('pasted and dropped files', () => {
  it('stores image files in order, reports a failed one and ignores other types', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    const errors: string[] = [];
    const e = createEditor(root, '', {}, {
      onImageFile: async (f) => {
        if (f.name === 'bad.png') throw new Error('磁盘已满');
        return `assets/${f.name}`;
      },
      onImageError: (m) => errors.push(m),
    });
    await e.create();
    keep(e);
    const files = [
      new File(['1'], 'one.png', { type: 'image/png' }),
      new File(['t'], 'note.txt', { type: 'text/plain' }),
      new File(['2'], 'bad.png', { type: 'image/png' }),
      new File(['3'], 'three.jpg', { type: 'image/jpeg' }),
    ];
    const list = Object.assign(files.slice(), { item: (i: number) => files[i] ?? null }) as unknown as FileList;
    const nodes = (await e.ctx.get(uploadConfig.key).uploader(list, e.ctx.get(schemaCtx), e.ctx, 0)) as { attrs: Record<string, unknown> }[];
    expect(nodes.map((n) => [n.attrs.src, n.attrs.alt])).toEqual([
      ['assets/one.png', 'one.png'],
      ['assets/three.jpg', 'three.jpg'],
    ]);
    expect(errors).toEqual(['磁盘已满']);
  });
});

describe('img tag helpers', () => {
  it('parses quoted attributes with any case and spacing, not unquoted ones', () => {
    expect(parseImgTag(`<img SRC = 'a.png' Alt="x" width=3>`)).toEqual({ src: 'a.png', alt: 'x' });
  });
  it.each([
    ['a&b"c<d>e', 'a&amp;b&quot;c&lt;d&gt;e'],
    ["it's", "it's"],
  ])('escapeAttr(%j) and back', (raw, escaped) => {
    expect(escapeAttr(raw)).toBe(escaped);
    expect(decodeAttrEntities(escaped)).toBe(raw);
  });
  it.each([
    [null, null],
    ['', null],
    [' 320 ', '320px'],
    ['12.5', '12.5px'],
    ['50%', '50%'],
    ['3em', '3em'],
  ])('cssWidth(%j) = %j', (v, out) => {
    expect(cssWidth(v)).toBe(out);
  });
});
