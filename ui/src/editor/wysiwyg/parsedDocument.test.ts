// @vitest-environment jsdom
// A document built from the parse worker's tree is the document the editor's
// own reader builds from the text, for every CommonMark example and the
// dialect's own forms; and what opening does with each answer of the worker.
import { afterEach, describe, expect, it } from 'vitest';
import { parserCtx, remarkCtx } from '@milkdown/kit/core';
import spec from 'commonmark-spec';
import { createEditor, viewOf, type Editor } from './editorSetup';
import { getMarkdown } from './markdownIO';
import {
  answerParseRequest,
  parseMarkdownTree,
  treeSize,
  MAX_BLOCK_CHILDREN,
  MAX_TREE_DEPTH,
  MAX_TREE_NODES,
} from './markdownTree';
import { createParsed, docFromTree, DocumentTooComplexError } from './parsedDocument';
import { TreeParser, type ParseWorker } from './parseClient';
import type { ParseRequest } from './markdownTree';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';

const DIALECT = [
  '# Title\n\nSome *em*, __strong__, ~~gone~~ and `code`.\n',
  '<img src="a.png" alt="x &amp; y" width="320">\n\n> <img src=\'b.png\' width="50%">\n',
  '- [ ] open\n- [x] done\n\n1) one\n2) two\n',
  '| a | b |\n|:--|--:|\n| 1 | 2 |\n',
  'Inline $x^2$ and\n\n$$\nE = mc^2\n$$\n',
  '[ref]: http://example.com "t"\n\nSee [ref] and <http://auto.link> and www.example.com.\n',
  'Footnote[^1].\n\n[^1]: The note.\n',
  '<br />\n',
  'line one  \nline two\\\nline three\n',
];

const examples = (spec as { tests: { markdown: string }[] }).tests.map((t) => t.markdown.replace(/→/g, '\t'));

let made: { editor: Editor; root: HTMLElement }[] = [];

async function editorFor(md: string, parser?: TreeParser): Promise<Editor> {
  const root = document.createElement('div');
  document.body.append(root);
  const ed = createEditor(root, md);
  made.push({ editor: ed, root });
  return parser ? createParsed(ed, md, undefined, parser) : ed.create();
}

afterEach(async () => {
  for (const { editor, root } of made) {
    await editor.destroy().catch(() => {});
    root.remove();
  }
  made = [];
});

/** A worker on the page's own thread: answers with the real parse, or fails in the given way. */
class InPageWorker implements ParseWorker {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  constructor(private mode: 'answer' | 'silent' | 'noLoad') {
    setTimeout(() => (mode === 'noLoad' ? this.onerror?.(new Event('error')) : this.onmessage?.({ data: { ready: true } })));
  }
  postMessage(req: ParseRequest) {
    if (this.mode === 'answer') setTimeout(() => this.onmessage?.({ data: answerParseRequest(req) }));
  }
  terminate() {}
}

describe('documents from the worker tree', () => {
  it('equal the editor reader’s documents, tree and document alike', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const ed = await editorFor('');
    const differing: string[] = [];
    ed.action((ctx) => {
      const remark = ctx.get(remarkCtx);
      const read = ctx.get(parserCtx);
      for (const md of [...DIALECT, ...examples]) {
        expect(parseMarkdownTree(md)).toEqual(remark.parse(md));
        if (!docFromTree(ctx, parseMarkdownTree(md), md).eq(read(md))) differing.push(md);
      }
    });
    expect(differing).toEqual([]);
  });

  it('open as the text would, or not at all, by the worker’s answer', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const md = DIALECT.join('\n');
    const plain = await editorFor(md);
    const expected = viewOf(plain).state.doc;
    const cases: { name: string; worker: () => ParseWorker | null; budgetMs: number; opens: boolean }[] = [
      { name: 'tree from the worker', worker: () => new InPageWorker('answer'), budgetMs: 5000, opens: true },
      { name: 'no worker here', worker: () => null, budgetMs: 5000, opens: true },
      { name: 'worker that cannot load', worker: () => new InPageWorker('noLoad'), budgetMs: 5000, opens: true },
      { name: 'parse over budget', worker: () => new InPageWorker('silent'), budgetMs: 30, opens: false },
    ];
    for (const c of cases) {
      const parser = new TreeParser(c.worker, c.budgetMs);
      if (c.opens) {
        const ed = await editorFor(md, parser);
        expect(viewOf(ed).state.doc.toJSON(), c.name).toEqual(expected.toJSON());
        expect(getMarkdown(ed), c.name).toBe(getMarkdown(plain));
      } else {
        await expect(editorFor(md, parser), c.name).rejects.toBeInstanceOf(DocumentTooComplexError);
      }
    }
  });

  it('take the worker’s tree instead of reading the text a second time', async () => {
    // The worker answers with the tree of another text of the same length.
    const worker = new InPageWorker('answer');
    worker.postMessage = (req) =>
      setTimeout(() => worker.onmessage?.({ data: answerParseRequest({ id: req.id, text: req.text.replace('one', 'two') }) }));
    const ed = await editorFor('# one\n', new TreeParser(() => worker));
    expect(viewOf(ed).state.doc.textContent).toBe('two');
  });

  it('refuse trees too deep or too large for the page before they reach it', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    expect(treeSize(parseMarkdownTree('# a\n\n> b *c*\n'))).toEqual({ depth: 5, nodes: 8, widest: 2 });
    // a paragraph is two nodes (it and its text), plus the root
    const paragraphs = (n: number) => 'a\n\n'.repeat(n);
    const cases: { name: string; text: string; reason: string | null }[] = [
      { name: 'nested past the limit', text: '>'.repeat(MAX_TREE_DEPTH + 5) + ' x\n', reason: 'deep' },
      { name: 'nested within the limit', text: '>'.repeat(MAX_TREE_DEPTH - 5) + ' x\n', reason: null },
      { name: 'more nodes than the limit', text: paragraphs(MAX_TREE_NODES / 2 + 1), reason: 'large' },
      { name: 'nodes within the limit', text: paragraphs(MAX_TREE_NODES / 2 - 1), reason: null },
      // a paragraph of emphases alternating with spaces: two children each
      { name: 'a block wider than the limit', text: '*a* '.repeat(MAX_BLOCK_CHILDREN / 2 + 1), reason: 'large' },
      { name: 'a block within the limit', text: '*a* '.repeat(MAX_BLOCK_CHILDREN / 2 - 1), reason: null },
    ];
    const parser = new TreeParser(() => new InPageWorker('answer'));
    for (const c of cases) {
      const reply = answerParseRequest({ id: 7, text: c.text });
      expect(reply, c.name).toMatchObject(c.reason ? { id: 7, ok: false, reason: c.reason } : { id: 7, ok: true });
    }
    for (const c of cases.slice(0, 2)) {
      const opened = await editorFor(c.text, parser).catch((e: unknown) => e);
      if (c.reason) expect((opened as DocumentTooComplexError).reason, c.name).toBe(c.reason);
      else expect(viewOf(opened as Editor).state.doc.textContent, c.name).toBe('x');
    }
  });
});
