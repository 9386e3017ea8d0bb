// @vitest-environment jsdom
// Code coloured by the workers gives the page the page itself would write,
// whatever the workers do: answer in any order, fail, leave blocks out.
import { describe, expect, it } from 'vitest';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';
import { colourBlocks, type ColourReply, type ColourRequest } from './colourCode';
import { writerDocument } from '../../../bench/writer_document.mjs';
import {
  codeToColour,
  colourCode,
  fencedCode,
  makeWorkerColourer,
  sharesByGrammar,
  type ColourWorker,
  type Colourer,
} from './codeColours';
import { readMarkdown } from './readInParts';
import { renderHtmlDocument, type ExportOptions } from './render';
import sample from './testdata/sample.md?raw';

const fence = (lang: string, code: string, indent = '') =>
  `${indent}\`\`\`${lang}\n${code
    .split('\n')
    .map((l) => indent + l)
    .join('\n')}\n${indent}\`\`\`\n`;

// Code in many languages, under several names of one grammar, repeated, in a
// list and a quote, empty, with words after the language, in a language with
// no grammar, a diagram, and code written as HTML (which the tree's blocks
// do not hold: the page colours it).
const DOC = [
  '# 代码 code',
  fence('js', 'const a = 1; // 注释\nlet s = `t${a}`;'),
  fence('javascript', 'const a = 1; // 注释\nlet s = `t${a}`;'),
  fence('js', 'const a = 1; // 注释\nlet s = `t${a}`;'),
  fence('py', 'def f(x):\n    return x * 2  # 两倍'),
  fence('python title="a.py"', 'print("hi")'),
  '- 列表\n\n' + fence('sh', 'for f in *.md; do\n  wc -l "$f"\ndone', '  '),
  '> 引用\n>\n> ```json\n> {"a": [1, 2, "三"]}\n> ```\n',
  fence('sql', 'SELECT id FROM notes WHERE x = 1;'),
  fence('go', 'func f() int {\n\treturn 1\n}'),
  fence('rust', ''),
  fence('no-such-language', 'x = 1'),
  fence('mermaid', 'graph TD\n  A --> B'),
  '<pre><code class="language-js">const html = 1;\n</code></pre>\n',
  fence('yml', 'a: 1\nb: [x, y]'),
].join('\n');

// The same without the code in the quote: every block is seen before the read.
const DOC_SEEN_EARLY = DOC.replace(/> ```json[^]*?> ```\n/, '');

const options: ExportOptions = { title: 't', themeId: 'default', imageMode: 'relative' };

interface HereWorker extends ColourWorker {
  took: ColourRequest[];
  ended: boolean;
}

type Fault = 'error' | 'reply' | 'drop' | undefined;

/** Workers that colour here, each reply through a copy as a message would be;
 *  `fault` makes a worker fail its share in one of the ways a worker can. */
function hereWorkers(fault: (req: ColourRequest, worker: number) => Fault = () => undefined) {
  const made: HereWorker[] = [];
  const spawn = (): ColourWorker => {
    const index = made.length;
    const w: HereWorker = {
      took: [],
      ended: false,
      onmessage: null,
      onerror: null,
      terminate() {
        w.ended = true;
      },
      postMessage(req: ColourRequest) {
        if (w.ended) throw new Error('a message to an ended worker');
        const copy = structuredClone(req);
        w.took.push(copy);
        void (async () => {
          const how = fault(copy, index);
          let reply: ColourReply;
          if (how === 'reply') reply = { id: copy.id, ok: false, message: 'no' };
          else reply = await colourBlocks(copy);
          // The later shares answer first.
          await new Promise((r) => setTimeout(r, (8 - index) * 3));
          if (w.ended) return;
          if (how === 'error') return w.onerror?.(new Error('worker failed'));
          if (how === 'drop' && reply.ok) reply.html = reply.html.map((h, i) => (i % 2 ? null : h));
          w.onmessage?.({ data: structuredClone(reply) });
        })();
      },
    };
    made.push(w);
    return w;
  };
  return { made, spawn };
}

async function pageWith(colourer: Colourer | null, text = DOC): Promise<string> {
  const colouring = colourCode(text, colourer);
  const read = readMarkdown(text, null).then((tree) => ({ tree, colours: colouring.withTree(tree) }));
  return renderHtmlDocument(text, options, read);
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('the code blocks the workers colour', () => {
  it('are the tree’s blocks in known languages, once each, as the page’s HTML has them', async () => {
    const blocks = codeToColour(await readMarkdown(DOC, null));
    expect(blocks).toEqual([
      { lang: 'js', code: 'const a = 1; // 注释\nlet s = `t${a}`;\n' },
      { lang: 'javascript', code: 'const a = 1; // 注释\nlet s = `t${a}`;\n' },
      { lang: 'py', code: 'def f(x):\n    return x * 2  # 两倍\n' },
      { lang: 'python', code: 'print("hi")\n' },
      { lang: 'sh', code: 'for f in *.md; do\n  wc -l "$f"\ndone\n' },
      { lang: 'json', code: '{"a": [1, 2, "三"]}\n' },
      { lang: 'sql', code: 'SELECT id FROM notes WHERE x = 1;\n' },
      { lang: 'go', code: 'func f() int {\n\treturn 1\n}\n' },
      { lang: 'rust', code: '' },
      { lang: 'yml', code: 'a: 1\nb: [x, y]\n' },
    ]);
  });

  it.each([
    [1, 1, [['js', 'javascript', 'py', 'python', 'sh', 'json', 'sql', 'go', 'rust', 'yml']]],
    [2, 1, 2],
    [4, 1, 4],
    [20, 1, 8],
    // one share for each so much code
    [4, 100, 3],
    [4, 8192, 1],
  ])('are shared out to %s workers (one for each %s of code) by whole grammars', async (count, perShare, shape) => {
    const blocks = codeToColour(await readMarkdown(DOC, null));
    const shares = sharesByGrammar(blocks, count, perShare);
    if (Array.isArray(shape)) expect(shares.map((s) => s.map((b) => b.lang).sort())).toEqual(shape.map((s) => [...s].sort()));
    else expect(shares).toHaveLength(shape);
    // every block once, and the names of one grammar in one share
    expect(shares.flat()).toHaveLength(blocks.length);
    const shareOf = (lang: string) => shares.findIndex((s) => s.some((b) => b.lang === lang));
    expect(shareOf('js')).toBe(shareOf('javascript'));
    expect(shareOf('py')).toBe(shareOf('python'));
  });
});

describe('the code blocks seen before the read', () => {
  it('are the tree’s blocks for a writer’s document', async () => {
    const text = writerDocument(60_000);
    const early = fencedCode(text);
    expect(early.length).toBeGreaterThan(10);
    expect(early).toEqual(codeToColour(await readMarkdown(text, null)));
  });

  it.each([
    ['a fence at the margin', '```js\nlet a;\n```\n', [{ lang: 'js', code: 'let a;\n' }]],
    ['an indented fence, its indent off each line', '  ~~~py\n  a\n b\nc\n  ~~~\n', [{ lang: 'py', code: 'a\nb\nc\n' }]],
    ['a longer closing fence and words after the language', '````sh  title\nx\n```\n`````\n', [{ lang: 'sh', code: 'x\n```\n' }]],
    ['an empty block', '```go\n```\n', [{ lang: 'go', code: '' }]],
    ['blank lines', '```go\n\n```\n```js\n\n\n```\n```sh\n\nx\n\n```\n', [
      { lang: 'go', code: '' },
      { lang: 'js', code: '\n\n' },
      { lang: 'sh', code: '\nx\n\n' },
    ]],
    ['CRLF line endings', '```js\r\na\r\n\r\nb\r\n```\r\n', [{ lang: 'js', code: 'a\r\n\r\nb\n' }]],
    ['a fence with no end', '```js\nlet a;\n', []],
    ['a language with an escape', '```c\\+\\+\nint a;\n```\n', []],
    ['a language with no grammar, then one with', '```nope\n```js\n```\n```js\nx\n```\n', [{ lang: 'js', code: 'x\n' }]],
    ['code in a list item', '- a\n\n  ```js\n  x\n  ```\n', [{ lang: 'js', code: 'x\n' }]],
    ['code in a quote', '> ```js\n> x\n> ```\n', []],
  ])('are found for %s', async (_name, text, expected) => {
    const early = fencedCode(text);
    expect(early).toEqual(expected);
    // every block the tree has, or one the page never looks up
    const tree = codeToColour(await readMarkdown(text, null));
    for (const b of early) expect(tree).toContainEqual(b);
  });

  it('go to the workers before the text is read, and the tree’s others after', async () => {
    const calls: string[][] = [];
    const colourer: Colourer = async (blocks) => {
      calls.push(blocks.map((b) => b.lang));
      return new Map(blocks.map((b) => [b.lang, new Map([[b.code, `<pre class="from-worker">${b.lang}</pre>`]])]));
    };
    const colouring = colourCode(DOC, colourer);
    expect(calls).toEqual([['js', 'javascript', 'py', 'python', 'sh', 'sql', 'go', 'rust', 'yml']]);
    const colours = await colouring.withTree(await readMarkdown(DOC, null));
    // the code in the quote
    expect(calls[1]).toEqual(['json']);
    expect([...colours.keys()].sort()).toEqual(['go', 'javascript', 'js', 'json', 'py', 'python', 'rust', 'sh', 'sql', 'yml']);
  });
});

describe('the colouring workers', () => {
  let plain: string;
  const plainPage = async () => (plain ??= await pageWith(null));

  it('give the page the page would write alone', async () => {
    const expected = await plainPage();
    expect(expected.match(/<pre class="shiki github-light"/g)).toHaveLength(12);
    const { made, spawn } = hereWorkers();
    expect(await pageWith(makeWorkerColourer(spawn, 3, 0, 1))).toBe(expected);
    // three for the blocks seen before the read, and the code in the quote
    expect(made.length).toBeGreaterThanOrEqual(3);
    expect(made.flatMap((w) => w.took.flatMap((r) => r.blocks.map((b) => b.lang))).sort()).toEqual(
      ['go', 'javascript', 'js', 'json', 'py', 'python', 'rust', 'sh', 'sql', 'yml'],
    );
  }, HEAVY_TEST_BUDGET_MS);

  it('are kept for the next export with the same grammars each, then end', async () => {
    const expected = await pageWith(null, DOC_SEEN_EARLY);
    const { made, spawn } = hereWorkers();
    const colourer = makeWorkerColourer(spawn, 3, 200, 1);
    expect(await pageWith(colourer, DOC_SEEN_EARLY)).toBe(expected);
    expect(made).toHaveLength(3);
    const firstShares = made.map((w) => w.took[0].blocks);
    // The next export of the same document gives each kept worker its grammars again.
    expect(await pageWith(colourer, DOC_SEEN_EARLY)).toBe(expected);
    expect(made).toHaveLength(3);
    expect(made.map((w) => w.took[1].blocks)).toEqual(firstShares);
    expect(made.some((w) => w.ended)).toBe(false);
    await wait(400);
    expect(made.every((w) => w.ended)).toBe(true);
    // Ended workers are not used again.
    expect(await pageWith(colourer, DOC_SEEN_EARLY)).toBe(expected);
    expect(made).toHaveLength(6);
  }, HEAVY_TEST_BUDGET_MS);

  it('are what the page uses: their colours go into the page as they answer them', async () => {
    const colourer: Colourer = async (blocks) =>
      new Map(blocks.map((b) => [b.lang, new Map([[b.code, `<pre class="from-worker">${b.lang}</pre>`]])]));
    const page = await pageWith(colourer);
    // Each language's first distinct block came from the "worker"; the page
    // coloured the one block the tree does not hold: the code written as HTML.
    for (const lang of ['js', 'javascript', 'py', 'sh', 'json', 'sql', 'go', 'rust', 'yml'])
      expect(page).toContain(`<pre class="from-worker">${lang}</pre>`);
    expect(page).toContain('<pre class="from-worker">python</pre>');
    expect(page.match(/<pre class="shiki github-light"/g)).toHaveLength(1);
  }, HEAVY_TEST_BUDGET_MS);

  it.each([
    ['fails', 'error' as const],
    ['answers that it could not colour its share', 'reply' as const],
    ['leaves blocks out', 'drop' as const],
  ])('leave to the page the blocks of a worker that %s', async (_name, how) => {
    const expected = await plainPage();
    const { made, spawn } = hereWorkers((_req, worker) => (worker === 1 ? how : undefined));
    const colourer = makeWorkerColourer(spawn, 3, 60_000, 1);
    expect(await pageWith(colourer)).toBe(expected);
    // A failed worker ends; the others are kept.
    expect(made.map((w) => w.ended)).toEqual(made.map((_w, i) => i === 1 && how !== 'drop'));
  }, HEAVY_TEST_BUDGET_MS);

  it('leave the code to the page when no worker can be made', async () => {
    const colourer = makeWorkerColourer(() => {
      throw new Error('no workers here');
    }, 2);
    expect(await pageWith(colourer)).toBe(await plainPage());
  }, HEAVY_TEST_BUDGET_MS);

  it('give the golden sample page, byte for byte', async () => {
    const { spawn } = hereWorkers();
    const colourer = makeWorkerColourer(spawn, 4, 0, 1);
    expect(await pageWith(colourer, sample)).toBe(await pageWith(null, sample));
    expect(sample).toMatch(/```[a-z]+\n/);
  }, HEAVY_TEST_BUDGET_MS);
});
