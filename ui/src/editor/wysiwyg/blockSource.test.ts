// @vitest-environment jsdom
// A document read from a file and saved after an edit is the file with the
// edited block alone written anew: every other block, and the text between
// blocks that still stand side by side, keeps its bytes. Where a kept text
// would mean something else in its new place, the block is written anew, and
// the saved text always reads back to the edited document.
import { afterEach, describe, expect, it } from 'vitest';
import { editorViewCtx, parserCtx, serializerCtx } from '@milkdown/kit/core';
import { Fragment, type Node as PMNode } from '@milkdown/kit/prose/model';
import { TextSelection } from '@milkdown/kit/prose/state';
import { undo } from '@milkdown/kit/prose/history';
import { createEditor, viewOf, type Editor } from './editorSetup';
import { getMarkdown, warmMarkdown, writeStats } from './markdownIO';
import { parseMarkdownTree } from './markdownTree';
import { createParsed, docFromTree } from './parsedDocument';
import type { TreeParser } from './parseClient';
import { splitIntoChunks } from '../pane/chunks';
import { seededRandom } from '../../testing/seededRandom';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';

const inPage = {
  parse: async (text: string) => ({ kind: 'tree' as const, tree: parseMarkdownTree(text) }),
} as unknown as TreeParser;

let made: { editor: Editor; root: HTMLElement }[] = [];
afterEach(async () => {
  for (const { editor, root } of made) {
    await editor.destroy().catch(() => {});
    root.remove();
  }
  made = [];
});

/** An editor holding `text` as opening a file builds it (from the parse worker's tree). */
async function opened(text: string): Promise<Editor> {
  const root = document.createElement('div');
  document.body.append(root);
  const ed = createEditor(root, text);
  made.push({ editor: ed, root });
  return createParsed(ed, text, undefined, inPage);
}

/** What `md` means to the editor: its document written whole by the kit's serialiser. */
function meaning(ed: Editor, md: string): string {
  return ed.action((ctx) => ctx.get(serializerCtx)(ctx.get(parserCtx)(md)));
}

function docMeaning(ed: Editor): string {
  return ed.action((ctx) => ctx.get(serializerCtx)(ctx.get(editorViewCtx).state.doc));
}

/** Types `word` at the start of the first textblock whose text contains `marker`. */
function typeInto(ed: Editor, marker: string, word: string): void {
  const view = viewOf(ed);
  let at = -1;
  view.state.doc.descendants((node, pos) => {
    if (at >= 0) return false;
    if (node.isTextblock && node.textContent.includes(marker)) {
      at = pos + 1;
      return false;
    }
    return true;
  });
  expect(at, `a block holding ${marker}`).toBeGreaterThan(0);
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)).insertText(word));
}

/** Deletes the top-level block whose text contains `marker`. */
function deleteBlock(ed: Editor, marker: string): void {
  const view = viewOf(ed);
  let found: { pos: number; node: PMNode } | null = null;
  view.state.doc.forEach((node, pos) => {
    if (!found && node.textContent.includes(marker)) found = { pos, node };
  });
  expect(found, `a block holding ${marker}`).not.toBeNull();
  const f = found as unknown as { pos: number; node: PMNode };
  view.dispatch(view.state.tr.delete(f.pos, f.pos + f.node.nodeSize));
}

const TABLE = '| 名称   | 数量 | 说明          |\n|:-------|-----:|---------------|\n| 苹果   |   12 | 红色，**甜**  |\n| 香蕉   |    3 | 见 [链接](https://e.x/b) |';

// [name, file text, the block that gets edited (exactly as in the file), a word of it]
const DOCUMENTS: [string, string, string, string][] = [
  [
    'a writer’s document',
    [
      '# 周报',
      'Intro paragraph with a [link](https://example.com "t"), **bold**, `code` and trailing spaces   ',
      '* star bullet one\n* star bullet two\n    * nested with four spaces',
      '+ [ ] open task\n+ [x] done task',
      '1) first\n2) second\n10) tenth',
      TABLE,
      '```js\nconst a = 1;\n\n\nconsole.log(a)\n```',
      '> quoted *text*\n> - in a list\n>\n> more',
      '***',
      '- - -',
      'Setext heading\n==============',
      '<div align="center">\n  <b>html</b>\n</div>',
      '$$\nE = mc^2\n$$',
      'Closing EDIT paragraph\nwith a soft break.',
      '___',
      'Last words.',
    ].join('\n\n') + '\n',
    'Closing EDIT paragraph\nwith a soft break.',
    'EDIT',
  ],
  [
    'the first block edited, leading blank lines, no final line break',
    '\n\n  Indented EDIT start\n\n- a\n- b\n\n---\n\n| x |\n|---|\n| 1 |',
    '  Indented EDIT start',
    'EDIT',
  ],
  [
    'the last block edited, several final line breaks',
    '- [ ] task one\n- [ ] task two\n\n* * *\n\nEnd EDIT here\n\n\n',
    'End EDIT here',
    'EDIT',
  ],
  [
    'a table cell edited',
    `Before.\n\n${TABLE}\n\nAfter *this*.\n`,
    TABLE,
    '香蕉',
  ],
  [
    'a list item edited, blank lines between blocks kept',
    'Para one.\n\n\n\n- item EDIT\n- item two\n\n\n***\n',
    '- item EDIT\n- item two',
    'EDIT',
  ],
  [
    'line ends of a CRLF file',
    '# Title\r\n\r\nFirst EDIT para\r\nline two\r\n\r\n* a\r\n* b\r\n\r\n---\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n',
    'First EDIT para\r\nline two',
    'EDIT',
  ],
];

describe('a save keeps the text of the blocks it did not change', () => {
  it.each(DOCUMENTS)('%s: unedited, the text is the file’s', async (_name, text) => {
    const ed = await opened(text);
    expect(getMarkdown(ed)).toBe(text);
  });

  it.each(DOCUMENTS)('%s: after an edit, only the edited block differs', async (_name, text, block, marker) => {
    const ed = await opened(text);
    typeInto(ed, marker, 'NEW ');
    const md = getMarkdown(ed);
    const at = text.indexOf(block);
    expect(at).toBeGreaterThanOrEqual(0);
    expect(md.startsWith(text.slice(0, at)), md).toBe(true);
    expect(md.endsWith(text.slice(at + block.length)), md).toBe(true);
    const middle = md.slice(at, md.length - (text.length - at - block.length));
    expect(middle).toContain('NEW');
    expect(meaning(ed, md)).toBe(docMeaning(ed));
  });

  it('edits undone give back the file’s text', async () => {
    const [, text] = DOCUMENTS[0];
    const ed = await opened(text);
    typeInto(ed, 'EDIT', 'x');
    typeInto(ed, 'Intro', 'y');
    expect(getMarkdown(ed)).not.toBe(text);
    const view = viewOf(ed);
    while (undo(view.state, view.dispatch));
    expect(getMarkdown(ed)).toBe(text);
  });

  it('writes only the edited block', async () => {
    const [, text] = DOCUMENTS[0];
    const ed = await opened(text);
    await warmMarkdown(ed, () => false);
    typeInto(ed, 'EDIT', 'x');
    getMarkdown(ed);
    expect(writeStats.blocksWritten).toBe(1);
  });
});

// [name, file text, the change, what must not stay as in the file]
const CHANGES: [string, string, (ed: Editor) => void][] = [
  ['two lists of one bullet brought together', '- a\n- b\n\nPARA\n\n- c\n- d\n', (ed) => deleteBlock(ed, 'PARA')],
  ['a list edited before another of a different bullet', '- a EDIT\n- b\n\n* c\n* d\n', (ed) => typeInto(ed, 'EDIT', 'x')],
  ['ordered lists brought together', '1. a\n2. b\n\nPARA\n\n3. c\n', (ed) => deleteBlock(ed, 'PARA')],
  ['indented code brought after a list', '- a\n- b\n\nPARA\n\n    code\n    more\n', (ed) => deleteBlock(ed, 'PARA')],
  [
    'indented code after an edited list',
    '- a\n- b EDIT\n\nPARA\n\n    code\n',
    (ed) => {
      deleteBlock(ed, 'PARA');
      typeInto(ed, 'EDIT', 'x');
    },
  ],
  [
    'a block added after a fence the end of the file closed',
    'Text.\n\n```\nopen fence',
    (ed) => {
      const view = viewOf(ed);
      const p = view.state.schema.nodes.paragraph.create(null, view.state.schema.text('after'));
      view.dispatch(view.state.tr.insert(view.state.doc.content.size, p));
    },
  ],
  [
    'a block added after a comment the end of the file closed',
    'Text.\n\n<!-- open comment\n',
    (ed) => {
      const view = viewOf(ed);
      const p = view.state.schema.nodes.paragraph.create(null, view.state.schema.text('after'));
      view.dispatch(view.state.tr.insert(view.state.doc.content.size, p));
    },
  ],
  [
    'references resolved by definitions',
    '[a]: https://e.x/a\n\nSee [a] and [b][a].\n\nPARA EDIT\n\n[b]: https://e.x/b\n\nAnd [b].\n',
    (ed) => typeInto(ed, 'EDIT', 'x'),
  ],
  ['a paragraph typed into a list item', '- one\n- two EDIT\n\n> quote\n', (ed) => typeInto(ed, 'EDIT', '- ')],
];

describe('a kept text is used only where it means what it meant', () => {
  it.each(CHANGES)('%s: the saved text reads back to the edited document', async (_name, text, change) => {
    const ed = await opened(text);
    change(ed);
    const md = getMarkdown(ed);
    expect(meaning(ed, md), md).toBe(docMeaning(ed));
  });
});

describe('a document loaded in pieces', () => {
  it('keeps the text across the pieces and between them', async () => {
    const blocks: string[] = [];
    for (let i = 0; i < 900; i++) {
      blocks.push(i % 50 === 0 ? `## Part ${i}` : i % 7 === 0 ? `* item ${i}\n* item ${i}b` : i % 11 === 0 ? '***' : `Paragraph ${i} with *marks*.  `);
    }
    const text = blocks.join('\n\n') + '\n';
    const pieces = splitIntoChunks(text);
    expect(pieces.length).toBeGreaterThan(1);
    const ed = await opened(pieces[0]);
    const view = viewOf(ed);
    for (const piece of pieces.slice(1)) {
      const doc = ed.action((ctx) => docFromTree(ctx, parseMarkdownTree(piece), piece));
      const added: PMNode[] = [];
      doc.forEach((b) => void added.push(b));
      view.dispatch(view.state.tr.insert(view.state.doc.content.size, Fragment.from(added)));
    }
    expect(getMarkdown(ed)).toBe(text);
    typeInto(ed, 'Paragraph 899', 'NEW ');
    expect(getMarkdown(ed)).toBe(text.replace('Paragraph 899 with *marks*.  ', 'NEW Paragraph 899 with *marks*.'));
  });
});

describe('random edits of opened documents', () => {
  const PIECES = [
    '# Head',
    'Para *em* and **strong** [l](u)',
    '- a\n- b',
    '* c\n* d',
    '+ e',
    '1. one\n2. two',
    '3) three',
    '- [ ] t\n- [x] u',
    '    indented',
    '```\nfenced\n```',
    '> quote',
    '---',
    '***',
    '| a | b |\n|---|--:|\n| 1 |  2 |',
    '<div>\nx\n</div>',
    '$$\nx^2\n$$',
  ];
  it(
    'saves text that reads back to the edited document',
    async () => {
      const r = seededRandom(34);
      const pick = <T,>(xs: readonly T[]) => xs[Math.floor(r() * xs.length)];
      for (let round = 0; round < 40; round++) {
        const text = Array.from({ length: 3 + Math.floor(r() * 8) }, () => pick(PIECES)).join(pick(['\n\n', '\n\n\n'])) + pick(['\n', '', '\n\n']);
        const ed = await opened(text);
        const view = viewOf(ed);
        for (let step = 0; step < 4; step++) {
          const n = view.state.doc.childCount;
          const i = Math.floor(r() * n);
          let pos = 0;
          for (let k = 0; k < i; k++) pos += view.state.doc.child(k).nodeSize;
          const node = view.state.doc.child(i);
          const kind = Math.floor(r() * 3);
          if (kind === 0 && n > 1) view.dispatch(view.state.tr.delete(pos, pos + node.nodeSize));
          else if (kind === 1) view.dispatch(view.state.tr.insert(pos, view.state.schema.nodes.paragraph.create(null, view.state.schema.text('new'))));
          else undo(view.state, view.dispatch);
          const md = getMarkdown(ed);
          expect(meaning(ed, md), `${JSON.stringify(text)} → ${JSON.stringify(md)}`).toBe(docMeaning(ed));
        }
      }
    },
    HEAVY_TEST_BUDGET_MS,
  );
});
