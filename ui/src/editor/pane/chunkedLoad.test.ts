// @vitest-environment jsdom
// The chunked load of a large document on a real editor, with the parse
// worker's answers under the test's control: whatever order they come in,
// whichever chunks the page parses itself and however many chunks one append
// takes, the loaded document holds every block of the text, once, in order,
// and writes back as the text.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorViewCtx } from '@milkdown/kit/core';
import { createEditor, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { answerParseRequest } from '../wysiwyg/markdownTree';
import { loadParsers, treeParser, type ParseWorker, type TreeOutcome } from '../wysiwyg/parseClient';
import type { ParseRequest } from '../wysiwyg/markdownTree';
import { createParsed } from '../wysiwyg/parsedDocument';
import { CHUNK_APPEND, IncompleteLoadError, prepareChunkedLoad, splitIntoChunks, treeCoversText } from './chunks';
import spec from 'commonmark-spec';
import { parseMarkdownTree } from '../wysiwyg/markdownTree';
import { Plugin } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { blockWindow } from './blockWindow';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Paragraph ${i} here.\n`).join('\n');

let made: { editor: Editor; root: HTMLElement }[] = [];

afterEach(async () => {
  vi.restoreAllMocks();
  for (const { editor, root } of made) {
    await editor.destroy().catch(() => {});
    root.remove();
  }
  made = [];
});

/** The numbers of the paragraphs of the document, in order. */
function numbers(editor: Editor): number[] {
  const doc = editor.ctx.get(editorViewCtx).state.doc;
  const out: number[] = [];
  doc.forEach((b) => {
    const m = /^Paragraph (\d+) here\.$/.exec(b.textContent);
    if (m) out.push(Number(m[1]));
  });
  return out;
}

type Answer = 'tree' | 'unavailable' | 'cancelled';

interface Case {
  name: string;
  /** How the worker answers chunk i (0: the first chunk, parsed as the editor opens). */
  answer: (i: number) => Answer;
  /** The order the answers of the chunks asked for come back in (asked: indices in asking order). */
  release: (asked: number[]) => number[];
  /** All chunks go in one append (no time passes on the page's clock). */
  oneSlice: boolean;
}

const CASES: Case[] = [
  { name: 'answers in order, one chunk an append', answer: () => 'tree', release: (a) => a, oneSlice: false },
  { name: 'answers in order, all chunks in one append', answer: () => 'tree', release: (a) => a, oneSlice: true },
  { name: 'answers in reverse order', answer: () => 'tree', release: (a) => [...a].reverse(), oneSlice: true },
  { name: 'the fifth chunk parsed on the page (no worker)', answer: (i) => (i === 4 ? 'unavailable' : 'tree'), release: (a) => a, oneSlice: true },
  { name: 'the fifth chunk cancelled, the page parses it', answer: (i) => (i === 4 ? 'cancelled' : 'tree'), release: (a) => [...a].reverse(), oneSlice: false },
  { name: 'the worker gone from the fifth chunk on', answer: (i) => (i >= 4 ? 'unavailable' : 'tree'), release: (a) => a, oneSlice: true },
];

/** The chunks of `text` as the load cuts them. */
function chunksOf(text: string) {
  const load = prepareChunkedLoad(text)!;
  return { load, chunks: [load.firstChunk, ...splitIntoChunks(text.slice(load.firstChunk.length))] };
}

describe('a chunked load', () => {
  it.each(CASES)('holds every block of the text: $name', { timeout: HEAVY_TEST_BUDGET_MS }, async (c) => {
    const text = paragraphs(12_000);
    const load = prepareChunkedLoad(text)!;
    expect(load).not.toBeNull();
    const chunks = [load.firstChunk, ...splitIntoChunks(text.slice(load.firstChunk.length))];
    expect(chunks.length).toBeGreaterThan(6);
    // The worker's answers wait until the test lets them go, in its order.
    const waiting = new Map<number, () => void>();
    const asked: number[] = [];
    const parse = vi.spyOn(treeParser, 'parse').mockImplementation((chunkText: string) => {
      const i = chunks.indexOf(chunkText);
      expect(i).toBeGreaterThanOrEqual(0);
      asked.push(i);
      const kind = c.answer(i);
      const outcome = (): TreeOutcome => {
        if (kind !== 'tree') return { kind };
        const reply = answerParseRequest({ id: i, text: chunkText });
        if (!reply.ok) throw new Error(reply.message);
        return { kind: 'tree', tree: reply.tree };
      };
      if (i === 0) return Promise.resolve(outcome());
      return new Promise((resolve) => waiting.set(i, () => resolve(outcome())));
    });
    const root = document.createElement('div');
    document.body.append(root);
    const editor = createEditor(root, load.firstChunk).use(blockWindow(50_000));
    made.push({ editor, root });
    await createParsed(editor, load.firstChunk);
    if (c.oneSlice) vi.spyOn(performance, 'now').mockReturnValue(1000);
    let done = false;
    const loading = load.appendRest(editor, () => {}, () => false).finally(() => (done = true));
    // Lets the answers asked for go, in the case's order, until the load ends.
    while (!done) {
      await new Promise((r) => setTimeout(r, 0));
      const ready = c.release(asked.filter((i) => waiting.has(i)));
      for (const i of ready) {
        const go = waiting.get(i)!;
        waiting.delete(i);
        go();
      }
    }
    await loading;
    expect(parse).toHaveBeenCalled();
    expect(numbers(editor)).toEqual(Array.from({ length: 12_000 }, (_, i) => i));
    expect(getMarkdown(editor)).toBe(text);
  });
});

/** A worker on the page: it loads, then answers each request with the real parse, or cannot load at all. */
class PageWorker implements ParseWorker {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  readonly texts: string[] = [];
  terminated = false;
  constructor(private loads: boolean) {
    setTimeout(() => (loads ? this.onmessage?.({ data: { ready: true } }) : this.onerror?.(new Event('error'))));
  }
  postMessage(req: ParseRequest) {
    if (!this.loads) return;
    this.texts.push(req.text);
    setTimeout(() => this.onmessage?.({ data: answerParseRequest(req) }));
  }
  terminate() {
    this.terminated = true;
  }
}

describe('a chunked load over several parsers', () => {
  // The page's parser and two workers of the load's own; in the second case
  // the last of them cannot load, and its chunks go to the page's parser.
  it.each([
    ['every worker loads', [true, true]],
    ['a worker of the load cannot load', [true, false]],
  ])('holds every block once, in order, and ends the load’s workers: %s', { timeout: HEAVY_TEST_BUDGET_MS }, async (_name, loads) => {
    const text = paragraphs(12_000);
    const { load, chunks } = chunksOf(text);
    expect(chunks.length).toBeGreaterThan(6);
    // as on a machine with the cores for them
    vi.spyOn(navigator, 'hardwareConcurrency', 'get').mockReturnValue(8);
    const own: PageWorker[] = [];
    const pageParsed: string[] = [];
    vi.spyOn(treeParser, 'parse').mockImplementation(async (chunkText: string) => {
      pageParsed.push(chunkText);
      const reply = answerParseRequest({ id: 1, text: chunkText });
      if (!reply.ok) throw new Error(reply.message);
      return { kind: 'tree', tree: reply.tree };
    });
    let spawned = 0;
    const parsers = (pieces: number) => {
      const pool = loadParsers(pieces, () => {
        const w = new PageWorker(loads[spawned++ % loads.length]);
        own.push(w);
        return w;
      });
      expect(pool.parsers.length).toBeGreaterThan(1);
      return pool;
    };
    const spread = prepareChunkedLoad(text, parsers)!;
    expect(spread.firstChunk).toBe(load.firstChunk);
    const root = document.createElement('div');
    document.body.append(root);
    const editor = createEditor(root, load.firstChunk);
    made.push({ editor, root });
    await createParsed(editor, load.firstChunk);
    await spread.appendRest(editor, () => {}, () => false);
    expect(numbers(editor)).toEqual(Array.from({ length: 12_000 }, (_, i) => i));
    expect(getMarkdown(editor)).toBe(text);
    // The chunks were shared out, each parsed once (the first as the editor
    // opened): the load's own workers that loaded parsed some of them.
    const byWorkers = own.flatMap((w) => w.texts);
    expect(byWorkers.length).toBeGreaterThan(0);
    expect([...pageParsed, ...byWorkers].sort()).toEqual([...chunks].sort());
    expect(own.every((w) => w.terminated)).toBe(true);
  });
});

describe('the appends of a chunked load', () => {
  // Each append's update goes through every top-level block: appends that each
  // grow the document by half keep their number near log(blocks), not blocks.
  it('each append adds at least half the blocks already there', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const text = paragraphs(40_000);
    const { load, chunks } = chunksOf(text);
    expect(chunks.length).toBeGreaterThan(30);
    vi.spyOn(treeParser, 'parse').mockImplementation(async (chunkText: string) => {
      const reply = answerParseRequest({ id: 1, text: chunkText });
      if (!reply.ok) throw new Error(reply.message);
      return { kind: 'tree', tree: reply.tree };
    });
    const sizes: [number, number][] = [];
    const recorder = $prose(
      () =>
        new Plugin({
          appendTransaction: (trs, old, state) => {
            if (trs.some((t) => t.getMeta(CHUNK_APPEND) === true)) sizes.push([old.doc.childCount, state.doc.childCount]);
            return null;
          },
        }),
    );
    const root = document.createElement('div');
    document.body.append(root);
    const editor = createEditor(root, load.firstChunk).use(recorder);
    made.push({ editor, root });
    await createParsed(editor, load.firstChunk);
    const shown = editor.ctx.get(editorViewCtx).state.doc.childCount;
    // Every chunk takes a second on the page's clock: time alone would append each one.
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 1000));
    const progress: number[] = [];
    await load.appendRest(editor, (done) => progress.push(done), () => false);
    expect(numbers(editor)).toEqual(Array.from({ length: 40_000 }, (_, i) => i));
    // all but the last append grew the document by half at least
    for (const [before, after] of sizes.slice(0, -1)) expect(after - before).toBeGreaterThanOrEqual(before / 2);
    const blocks = editor.ctx.get(editorViewCtx).state.doc.childCount;
    expect(sizes.length).toBeLessThan(Math.log(blocks / shown) / Math.log(1.5) + 2);
    expect(sizes.length).toBeLessThan(chunks.length / 3);
    // the badge still counts every chunk
    expect(progress).toEqual(Array.from({ length: chunks.length }, (_, i) => i + 1));
  });
});

describe('a chunked load that loses blocks', () => {
  it('fails instead of ending with a document that lacks them', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const text = paragraphs(6_000);
    const { load, chunks } = chunksOf(text);
    expect(chunks.length).toBeGreaterThan(3);
    // Each chunk is answered by the real parse, in order.
    vi.spyOn(treeParser, 'parse').mockImplementation(async (chunkText: string) => {
      const reply = answerParseRequest({ id: 1, text: chunkText });
      if (!reply.ok) throw new Error(reply.message);
      return { kind: 'tree', tree: reply.tree };
    });
    // A plugin that takes the last block of the third append back out as it goes in.
    let appends = 0;
    const dropper = $prose(
      () =>
        new Plugin({
          appendTransaction: (trs, _old, state) => {
            if (!trs.some((t) => t.getMeta(CHUNK_APPEND) === true) || ++appends !== 3) return null;
            const last = state.doc.lastChild!;
            return state.tr.delete(state.doc.content.size - last.nodeSize, state.doc.content.size).setMeta('addToHistory', false);
          },
        }),
    );
    const root = document.createElement('div');
    document.body.append(root);
    const editor = createEditor(root, load.firstChunk).use(dropper);
    made.push({ editor, root });
    await createParsed(editor, load.firstChunk);
    const before = editor.ctx.get(editorViewCtx).state.doc.childCount;
    await expect(load.appendRest(editor, () => {}, () => false)).rejects.toBeInstanceOf(IncompleteLoadError);
    expect(appends).toBe(3);
    // The two appends before went in whole.
    expect(numbers(editor).length).toBeGreaterThan(before);
  });
});

describe('a parse answer that lost part of its chunk', () => {
  it('every parse of a text without definitions covers the text', () => {
    const examples = (spec as { tests: { markdown: string }[] }).tests.map((t) => t.markdown.replace(/→/g, '\t'));
    const plain = examples.filter((t) => !/\]:/.test(t));
    expect(plain.length).toBeGreaterThan(500);
    expect(plain.filter((t) => !treeCoversText(parseMarkdownTree(t), t))).toEqual([]);
    const text = paragraphs(50);
    expect(treeCoversText(parseMarkdownTree(text), text)).toBe(true);
  });

  // The answer for the fifth chunk: the tree of no text, of its first half, of its second half.
  const LOST: [string, (chunk: string) => string][] = [
    ['all of it', () => ''],
    ['its end', (c) => c.slice(0, c.indexOf('\n\n', c.length / 2) + 1)],
    ['its start', (c) => c.slice(c.indexOf('\n\n', c.length / 2) + 2)],
  ];
  it.each(LOST)('fails the load instead of leaving out %s', { timeout: HEAVY_TEST_BUDGET_MS }, async (_name, kept) => {
    const text = paragraphs(6_000);
    const { load, chunks } = chunksOf(text);
    expect(chunks.length).toBeGreaterThan(4);
    vi.spyOn(treeParser, 'parse').mockImplementation(async (chunkText: string) => {
      const reply = answerParseRequest({ id: 1, text: chunks.indexOf(chunkText) === 4 ? kept(chunkText) : chunkText });
      if (!reply.ok) throw new Error(reply.message);
      return { kind: 'tree', tree: reply.tree };
    });
    const root = document.createElement('div');
    document.body.append(root);
    const editor = createEditor(root, load.firstChunk);
    made.push({ editor, root });
    await createParsed(editor, load.firstChunk);
    await expect(load.appendRest(editor, () => {}, () => false)).rejects.toBeInstanceOf(IncompleteLoadError);
    // nothing of the fifth chunk or after went in
    expect(Math.max(...numbers(editor))).toBeLessThan(Number(/Paragraph (\d+)/.exec(chunks[4])![1]));
  });
});
