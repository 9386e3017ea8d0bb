import { describe, expect, it } from 'vitest';
import { DEFINITION, FIRST_PIECE, hasDefinition, prepareChunkedLoad, splitIntoChunks } from './chunks';
import { parseMarkdownTree } from '../wysiwyg/markdownTree';

const para = (n: number) => 'x'.repeat(n - 1) + '\n';
// A section: blank line, heading, body of about n characters.
const section = (i: number, n: number) => `\n## Section ${i}\n${para(n)}`;

describe('the first piece of a chunked load', () => {
  // The first text shows once the first piece is read: it is about a screenful,
  // cut at the first cut point past FIRST_PIECE, and the rest is split as usual.
  const sections = () => {
    let t = '# Doc\n';
    for (let i = 0; i < 12; i++) t += section(i, 10_000);
    return t;
  };
  const small = () => {
    let t = '# Doc\n';
    for (let i = 0; i < 400; i++) t += section(i, 300);
    return t;
  };
  const paras = () => Array.from({ length: 32_000 }, (_, i) => `Paragraph ${i} here.\n`).join('\n');
  it.each([
    ['sections of 10,000 characters', sections, 10_030],
    ['sections of 300 characters', small, FIRST_PIECE + 320],
    ['paragraphs without headings', paras, FIRST_PIECE + 25],
  ])('%s', (_name, make, longest) => {
    const text = make();
    const load = prepareChunkedLoad(text)!;
    expect(load.firstChunk.length).toBeGreaterThanOrEqual(FIRST_PIECE);
    expect(load.firstChunk.length).toBeLessThanOrEqual(longest);
    expect(text.startsWith(load.firstChunk)).toBe(true);
    // It ends where the whole text may be cut: it reads as it does in the whole.
    expect(load.firstChunk.endsWith('\n\n')).toBe(true);
    const rest = splitIntoChunks(text.slice(load.firstChunk.length));
    expect([load.firstChunk, ...rest].join('')).toBe(text);
    expect(load.totalChunks).toBe(1 + rest.length);
    // The badge's guess before the split is near the count.
    expect(Math.abs(load.guessedChunks - load.totalChunks)).toBeLessThanOrEqual(Math.max(1, load.totalChunks / 10));
  });
});

describe('splitIntoChunks', () => {
  it('keeps 60,000 characters whole and splits 60,001 only where a late split point exists', () => {
    const exact = '# A\n' + 'y'.repeat(60_000 - 4);
    expect(exact.length).toBe(60_000);
    expect(prepareChunkedLoad(exact)).toBeNull();
    // 60,001 characters whose only split point lies in the first 24,000 characters
    const early = '# A\n' + para(1000) + section(1, 100);
    const oneMore = early + 'z'.repeat(60_001 - early.length);
    expect(oneMore.length).toBe(60_001);
    expect(prepareChunkedLoad(oneMore)).toBeNull();
  });

  it('cuts at blank lines before headings, fences and breaks, at least 24,000 characters apart', () => {
    let text = '# Doc\n';
    for (let i = 0; i < 12; i++) text += section(i, 10_000);
    text += '\n```js\ncode\n```\n' + '\n***\n' + para(30_000) + '\n---\nend';
    const chunks = splitIntoChunks(text);
    expect(chunks.join('')).toBe(text);
    expect(chunks.length).toBeGreaterThan(3);
    for (const c of chunks.slice(0, -1)) expect(c.length).toBeGreaterThanOrEqual(24_000);
    for (const c of chunks.slice(1)) expect(c).toMatch(/^(#{1,6}\s|`{3,}|~{3,}| {0,3}(\*{3,}|-{3,}|_{3,})\s*(\n|$))/);
    // the blank line stays with the chunk before
    for (const c of chunks.slice(0, -1)) expect(c.endsWith('\n\n')).toBe(true);
  });

  it('never splits inside a fence and keeps one chunk when every heading is fenced', () => {
    const inner = Array.from({ length: 20 }, (_, i) => section(i, 10_000)).join('');
    const fenced = '````md\n' + inner + '```\nnot closing\n````\n';
    expect(splitIntoChunks(fenced)).toEqual([fenced]);
    expect(prepareChunkedLoad(fenced)).toBeNull();
    const tilde = '~~~\n' + inner + '~~~\n' + section(99, 30_000) + section(100, 10);
    const chunks = splitIntoChunks(tilde);
    expect(chunks.join('')).toBe(tilde);
    expect(chunks[0].length).toBeGreaterThan(inner.length);
  });

  // A fence closes on a run of its own character at least as long as the one
  // that opened it, with nothing but spaces after the run.
  it.each([
    ['``` closed by ````', '```', '````', true],
    ['``` closed by ```', '```', '```', true],
    ['~~~ closed by ~~~~~', '~~~', '~~~~~', true],
    ['``` closed by an indented ``` with spaces after it', '```', '   ```  ', true],
    ['```` not closed by ```', '````', '```', false],
    ['``` not closed by ~~~', '```', '~~~', false],
    ['``` not closed by ```js', '```', '```js', false],
    ['``` not closed by a ``` indented four spaces', '```', '    ```', false],
  ])('fence: %s', (_n, open, close, closes) => {
    const sections = (from: number, n: number) =>
      Array.from({ length: n }, (_, i) => section(from + i, 10_000)).join('');
    const head = open + 'md\n' + sections(0, 3) + close + '\n';
    const text = head + sections(3, 10);
    const chunks = splitIntoChunks(text);
    expect(chunks.join('')).toBe(text);
    if (!closes) {
      expect(chunks).toEqual([text]);
      return;
    }
    expect(chunks.length).toBeGreaterThan(1);
    // every cut lies after the closing line
    let at = 0;
    for (const c of chunks.slice(0, -1)) {
      at += c.length;
      expect(at).toBeGreaterThan(head.length);
    }
  });

  it.each([
    ['a link reference definition', '[ref]: http://x.y'],
    ['an indented link reference definition', '   [r e f]:   <u>'],
    ['a footnote definition', '[^1]: note'],
    ['a definition in a quote', '> [ref]: http://x.y'],
    ['a definition in a list item', '- [ref]: http://x.y'],
    ['a definition in a quote in an ordered item', '1. > [ref]: http://x.y'],
    ['a label over two lines', '[long\nlabel]: http://x.y'],
    ['a destination on the next line', '[ref]:\nhttp://x.y'],
    ['a label with an escaped bracket', '[a\\]b]: http://x.y'],
  ])('keeps a 200,000-character document with %s in one piece', (_n, def) => {
    const body = Array.from({ length: 20 }, (_, i) => section(i, 10_000)).join('');
    const text = body + '\n' + def + '\n';
    expect(text.length).toBeGreaterThan(200_000);
    expect(splitIntoChunks(text)).toEqual([text]);
    expect(prepareChunkedLoad(text)).toBeNull();
  });

  it('finds a definition as a search of the whole text does, wherever its "]:" stands', () => {
    const body = Array.from({ length: 20 }, (_, i) => section(i, 10_000)).join('');
    const notOne = 'see a[i]: and `m[k]:` here\n\nx [a]: y\n\n';
    const cases: [string, string, boolean][] = [
      ['no "]:" at all', body, false],
      ['"]:" only where no definition can be', body + notOne.repeat(3), false],
      ['a label of 1,900 characters over two lines, most of them escaped', body + '[a\n' + '\\]'.repeat(950) + ']: /u\n', true],
      ['a definition behind many other "]:"', body + notOne.repeat(100) + '> 1. [ref]: /u\n', true],
      ['many other "]:" and no definition', body + notOne.repeat(100), false],
      ['a definition at the very start', '[a]: /u\n' + body, true],
    ];
    for (const [name, text, found] of cases) {
      expect([name, hasDefinition(text)]).toEqual([name, found]);
      expect([name, DEFINITION.test(text)]).toEqual([name, found]);
    }
    // Random texts of the characters a definition is made of: the same answer as one search of the whole.
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % n);
    const alphabet = ['[', ']', ':', ']:', '\\', '\n', ' ', '>', '- ', '1. ', 'a', 'bb'];
    for (let k = 0; k < 400; k++) {
      const text = Array.from({ length: 20 + rand(600) }, () => alphabet[rand(alphabet.length)]).join('');
      expect([text, hasDefinition(text)]).toEqual([text, DEFINITION.test(text)]);
    }
  });

  it('keeps text without candidates whole', () => {
    expect(splitIntoChunks('a\n\nb')).toEqual(['a\n\nb']);
  });

  it('cuts a long run of paragraphs with no heading at blank lines', () => {
    const text = Array.from({ length: 32_000 }, (_, i) => `Paragraph ${i} here.\n`).join('\n');
    const chunks = splitIntoChunks(text);
    expect(chunks.join('')).toBe(text);
    expect(chunks.length).toBeGreaterThan(20);
    for (const c of chunks.slice(0, -1)) {
      expect(c.length).toBeGreaterThanOrEqual(24_000);
      expect(c.length).toBeLessThan(24_100);
      expect(c.endsWith('here.\n\n')).toBe(true);
    }
    for (const c of chunks) expect(c).toMatch(/^Paragraph \d+ here\.\n/);
  });

  // Each block below holds blank lines that come just past the first 24,000
  // characters: a cut there would change what the text means. The parts must
  // read as the whole does, block for block.
  const treeOf = (md: string) => JSON.stringify(parseMarkdownTree(md).children, (k, v: unknown) => (k === 'position' ? undefined : v));
  it.each([
    ['a loose list', '- a\n\n- b\n\n- c\n'],
    ['a loose ordered list', '1. a\n\n2. b\n\n10) c\n'],
    ['a list item of two paragraphs', '- a\n\n  more of a\n\n  and more\n'],
    ['an indented code block', '    code\n\n    more code\n'],
    ['quotes', '> a\n>\n> b\n\n> c\n'],
    ['a comment', '<!--\n\nhidden\n\n# hidden too\n-->\n'],
    ['a script', '<script>\n\nvar a;\n\n</script>\n'],
    ['a processing instruction', '<?php\n\necho 1;\n\n?>\n'],
    ['display math', '$$\na\n\nb\n\n# c\n$$\n'],
    ['fenced code with a heading inside', '```\n\n# not a heading\n\nx\n```\n'],
    ['a backtick run that opens no fence', '```x`\n\nnext\n'],
    ['inline math at a line start', '$$x$$ inline\n\nafter\n'],
    ['a setext heading', 'Title\n=====\n\nText\n'],
    ['a table', '| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n'],
    ['a paragraph that goes on lazily in a quote', '> a\nb\n\nc\n'],
  ])('keeps the meaning of %s', (_n, block) => {
    const head = '# H\n' + 'w'.repeat(23_990) + '\n\n';
    const text = head + block + '\nafter the block\n\n' + 'z'.repeat(100) + '\n';
    const chunks = splitIntoChunks(text);
    expect(chunks.join('')).toBe(text);
    expect(chunks.map(treeOf).map((t) => t.slice(1, -1)).filter(Boolean).join(',')).toBe(treeOf(text).slice(1, -1));
  });
});
