// A document read in parts, by workers or here, gives the tree of the whole
// text read in one go: the same nodes and the same positions.
import type { Root } from 'mdast';
import { describe, expect, it } from 'vitest';
import { writerDocument } from '../../../bench/writer_document.mjs';
import { parseMarkdownTree } from '../editor/wysiwyg/markdownTree';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';
import { readPart, type PartReply, type PartRequest } from './partTree';
import { makeWorkerReader, partsOf, readMarkdown, type PartReader, type PartWorker } from './readInParts';
import sample from './testdata/sample.md?raw';

/** Reads the parts here, each through a copy as a worker's message would be. */
const readHere: PartReader = async (parts) =>
  parts.map((p) => {
    const reply = structuredClone(readPart(structuredClone(p)));
    if (!reply.ok) throw new Error(reply.message);
    return reply.tree;
  });

// Blocks that run across blank lines or could go on after one: each must stay
// in one part.
const ACROSS_BLANK_LINES = [
  '<details open><summary>more</summary>\n\nhidden *text*\n\n</details>',
  '<!--\n\na comment across blank lines\n\n# not a heading\n\n-->',
  '<pre>\n\n# kept\n\n</pre>',
  '$$\n\\int_0^1 x\\,dx\n\n# inside\n\n$$',
  '```js\nconst a = [1];\n\n# comment\n```',
  '~~~\n\n---\n\n~~~',
  '- item\n\n  continued after a blank line\n\n- next &amp; &copy; &#x4e2d;',
  '1. one\n\n2. two\n\n   > deep quote\n\n3. three',
  '> quote\nlazy line\n>\n> > nested\n\n> another quote',
  '    indented code\n\n    more of it',
  '<div align="center">\n\n**centred** markdown\n\n</div>',
  '| a | b |\n|---|---|\n| 1 | 2 |\n\nafter the table',
  'Title\n===\n\nSub\n---\n\n- [x] done\n- [ ] open',
];

function withBlocks(text: string): string {
  const sections = text.split(/\n(?=## )/);
  return sections.map((s, i) => (i % 3 === 1 ? `${s}\n${ACROSS_BLANK_LINES[i % ACROSS_BLANK_LINES.length]}\n\n` : s)).join('\n');
}

const writer = writerDocument(150_000);

describe('reading a document in parts', () => {
  it.each([
    ['a writer’s document', writer],
    ['one with blocks that run across blank lines', withBlocks(writer)],
    ['one with CRLF line endings', withBlocks(writer).replace(/\n/g, '\r\n')],
    ['one that starts with blank lines and ends without a line ending', `\n\n \n${withBlocks(writer).trimEnd()}`],
  ])('reads %s into the tree of the whole text', async (_name, text) => {
    expect(partsOf(text).length).toBeGreaterThan(3);
    expect(await readMarkdown(text, readHere)).toEqual(parseMarkdownTree(text));
  }, HEAVY_TEST_BUDGET_MS);

  it.each([
    ['a short text', sample],
    ['a text with a link reference definition', `${writer}\n[ref]: https://example.com\n`],
    ['a text with a footnote', `${writer}\nA note[^n].\n\n[^n]: the note\n`],
    ['a text with old Mac line endings', writer.replace(/\n/g, '\r')],
  ])('reads %s in one go', async (_name, text) => {
    expect(partsOf(text)).toHaveLength(1);
    const asked: PartRequest[][] = [];
    const tree = await readMarkdown(text, async (parts) => {
      asked.push(parts);
      return readHere(parts);
    });
    expect(asked).toHaveLength(0);
    expect(tree).toEqual(parseMarkdownTree(text));
  }, HEAVY_TEST_BUDGET_MS);

  it('gives the parts of the text in order, each placed where it starts', () => {
    const text = withBlocks(writer).replace(/\n/g, '\r\n');
    const parts = partsOf(text);
    expect(parts.map((p) => p.text).join('')).toBe(text);
    for (const p of parts) {
      expect(p.offset).toBe(text.indexOf(p.text));
      expect(p.lines).toBe(text.slice(0, p.offset).split('\r\n').length - 1);
    }
  });
});

/** Workers that read here, answering after a delay that differs per part. */
function hereWorkers(failOn?: (req: PartRequest) => 'reply' | 'error') {
  const made: Array<PartWorker & { ended: boolean; took: number }> = [];
  const spawn = () => {
    const w = {
      ended: false,
      took: 0,
      onmessage: null as PartWorker['onmessage'],
      onerror: null as PartWorker['onerror'],
      terminate() {
        w.ended = true;
      },
      postMessage(req: PartRequest) {
        if (w.ended) throw new Error('a message to an ended worker');
        w.took++;
        const copy = structuredClone(req);
        setTimeout(
          () => {
            if (w.ended) return;
            const how = failOn?.(copy);
            if (how === 'error') return w.onerror?.(new Error('worker failed'));
            const reply: PartReply = how === 'reply' ? { id: copy.id, ok: false, message: 'no' } : readPart(copy);
            w.onmessage?.({ data: structuredClone(reply) });
          },
          (7 - (copy.id % 7)) * 2,
        );
      },
    };
    made.push(w);
    return w;
  };
  return { made, spawn };
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('the reading workers', () => {
  const text = withBlocks(writer);
  let whole: Root;
  const wholeTree = () => (whole ??= parseMarkdownTree(text));

  it('share the parts out, answer in any order, and are kept for the next read, then end', async () => {
    const { made, spawn } = hereWorkers();
    const read = makeWorkerReader(spawn, 3, 200);
    expect(await readMarkdown(text, read)).toEqual(wholeTree());
    expect(made).toHaveLength(3);
    expect(made.every((w) => w.took >= 1)).toBe(true);
    expect(made.reduce((n, w) => n + w.took, 0)).toBe(partsOf(text).length);
    expect(await readMarkdown(text, read)).toEqual(wholeTree());
    expect(made).toHaveLength(3);
    expect(made.some((w) => w.ended)).toBe(false);
    await wait(400);
    expect(made.every((w) => w.ended)).toBe(true);
    // Ended workers are not used again.
    expect(await readMarkdown(text, read)).toEqual(wholeTree());
    expect(made).toHaveLength(6);
  }, HEAVY_TEST_BUDGET_MS);

  it.each([
    ['a worker that fails', 'error' as const],
    ['a part the worker could not read', 'reply' as const],
  ])('leave the text to the page after %s, and end', async (_name, how) => {
    const { made, spawn } = hereWorkers((req) => (req.id === 2 ? how : undefined!));
    const read = makeWorkerReader(spawn, 2, 60_000);
    expect(await readMarkdown(text, read)).toEqual(wholeTree());
    expect(made.every((w) => w.ended)).toBe(true);
  }, HEAVY_TEST_BUDGET_MS);

  it('leave the text to the page when no worker can be made', async () => {
    const read = makeWorkerReader(() => {
      throw new Error('no workers here');
    }, 2);
    expect(await readMarkdown(text, read)).toEqual(wholeTree());
  }, HEAVY_TEST_BUDGET_MS);
});
