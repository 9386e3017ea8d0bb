// Large documents load in chunks: the first chunk shows at once, the rest is
// appended in the background. Each chunk is parsed in the parse worker, with
// the worker's time budget; where no worker runs, one hidden parsing editor
// parses them on the page.
import { editorViewCtx, parserCtx } from '@milkdown/kit/core';
import { Fragment, type Node as PMNode } from '@milkdown/kit/prose/model';
import { createEditor, type Editor } from '../wysiwyg/editorSetup';
import { DocumentTooComplexError, docFromTree } from '../wysiwyg/parsedDocument';
import { loadParsers, treeParser, type LoadParsers, type TreeOutcome, type TreeParser } from '../wysiwyg/parseClient';
import type { MarkdownTree } from '../wysiwyg/markdownTree';
import { nextFrame } from '../nextFrame';

export const CHUNK_THRESHOLD = 60_000;
export const MIN_CHUNK = 24_000;
/**
 * The first piece is cut at the first cut point past this many characters:
 * about a screenful, so that the first text shows as soon as the worker has
 * read that much (a piece of 24,000 characters took it and the page several
 * times as long).
 */
export const FIRST_PIECE = 4_000;
/** Marks the transactions that append chunks (the only edits let through while a document loads). */
export const CHUNK_APPEND = 'paneChunkAppend';
/** Time spent parsing chunks before they are appended together, at least. */
const APPEND_SLICE_MS = 50;
/** Parsing runs this many times as long as the appending and painting of the last slice (longer as the document grows). */
const SLICE_PER_APPEND = 3;
/**
 * An append waits until the blocks parsed since the last one make at least
 * this share of the blocks already in the document: each append's update goes
 * through every top-level block, so appends that grow the document by a
 * fixed share cost a few walks of the whole document in all, however long.
 */
const APPEND_GROWTH = 0.5;
/** Chunks asked of the parse worker ahead of the one being appended, so that it never waits for the page. */
const PARSE_AHEAD = 3;

export interface ChunkedLoad {
  firstChunk: string;
  /** The number of chunks from the text's length alone, before the rest is split. */
  guessedChunks: number;
  totalChunks: number;
  /**
   * Appends the chunks after the first one; resolves with the number of
   * top-level blocks appended (0 when cancelled). Rejects when an append did
   * not put exactly its blocks at the end of the document.
   */
  appendRest: (editor: Editor, onProgress: (done: number, total: number) => void, isCancelled: () => boolean) => Promise<number>;
}

/** An append that did not leave exactly its blocks at the end of the document: the load is not whole. */
export class IncompleteLoadError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'IncompleteLoadError';
  }
}

// Fenced code and display math: runs of backticks, tildes or dollars; an
// opening run of backticks or dollars has none of its character after it.
const FENCE = /^ {0,3}(`{3,}|~{3,}|\${2,})(.*)$/;
// A closing fence has nothing but spaces after its run.
const CLOSING_FENCE = /^ {0,3}(`{3,}|~{3,}|\${2,})[ \t]*$/;
const SPLIT_HEADING = /^#{1,6}\s/;
const SPLIT_FENCE = /^(`{3,}|~{3,})/;
const BREAK = /^ {0,3}(?:\*{3,}|-{3,}|_{3,})\s*$/;
// A line after a blank line that may belong to the block before it: indented
// (a list item's or an indented code block's), a quote, a list item (a list
// goes on across blank lines), or raw HTML.
const MAY_CONTINUE = /^(?:[ \t>]|[-+*](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$)|<|$)/;
// Raw HTML blocks that run across blank lines, to the end marker given.
const RAW_HTML: [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

// A definition may stand in a quote or a list item, its label may run over
// lines (up to the 999 characters a label may have) and its destination may
// stand on the next line. Over-matching costs only the cut into parts.
export const DEFINITION = /^[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+[ \t>]*)*\[(?:[^\]\\]|\\[^]){1,999}\]:/m;

// A definition's "[" stands at most this far before its "]:" (999 label
// characters, an escaped one counting two).
const LABEL_REACH = 2 * 999 + 1;
// Places of "]:" looked at one by one before the whole text is searched.
const DEFINITION_CANDIDATES = 64;

/**
 * Whether the text holds a link reference or footnote definition anywhere
 * (such a text is loaded whole: a definition applies to the whole document).
 * Every definition has a "]:", which most texts never hold: the text is
 * searched only around the few places one stands (from the start of the
 * line where its label could begin), and as a whole, with one native search,
 * when there are many.
 */
export function hasDefinition(text: string): boolean {
  let at = text.indexOf(']:');
  for (let n = 0; at >= 0; n++) {
    if (n === DEFINITION_CANDIDATES) return DEFINITION.test(text);
    // The label's "[" and what may stand before it on its line (no line
    // break) start at or after the start of this line.
    const from = text.lastIndexOf('\n', Math.max(0, at - LABEL_REACH)) + 1;
    if (DEFINITION.test(text.slice(from, at + 2))) return true;
    at = text.indexOf(']:', at + 1);
  }
  return false;
}

/** The end marker of the raw HTML block that `line` opens and does not close, if any. */
function rawHtmlEnd(line: string): RegExp | null {
  for (const [start, end] of RAW_HTML) {
    const m = start.exec(line);
    if (m) return end.test(line.slice(m[0].length)) ? null : end;
  }
  return null;
}

/**
 * The places where the text may be cut, in order: after a blank line that is
 * followed by a line starting a new block at the margin (a heading, a fence,
 * a break, or any line that cannot go on the block before: not indented, not
 * a quote, list item or raw HTML), outside fences, display math and raw HTML
 * blocks. Each part then reads as it reads in the whole text. Lines are read
 * one at a time, so a caller that stops early reads only the start.
 */
function* cutPoints(text: string): Generator<number> {
  let fence: { ch: string; len: number } | null = null;
  let raw: RegExp | null = null;
  let lineStart = 0;
  while (lineStart <= text.length) {
    const nl = text.indexOf('\n', lineStart);
    const lineEnd = nl < 0 ? text.length : nl;
    const line = text.slice(lineStart, lineEnd);
    const nextStart = lineEnd + 1;
    if (raw) {
      if (raw.test(line)) raw = null;
    } else if (fence) {
      const f = CLOSING_FENCE.exec(line);
      if (f && f[1][0] === fence.ch && f[1].length >= fence.len) fence = null;
    } else {
      const f = FENCE.exec(line);
      if (f && !(f[1][0] !== '~' && f[2].includes(f[1][0]))) fence = { ch: f[1][0], len: f[1].length };
      else if (nl >= 0 && line.trim() === '') {
        const nextNl = text.indexOf('\n', nextStart);
        const next = text.slice(nextStart, nextNl < 0 ? text.length : nextNl);
        if (SPLIT_HEADING.test(next) || SPLIT_FENCE.test(next) || BREAK.test(next) || !MAY_CONTINUE.test(next)) yield nextStart;
      } else raw = rawHtmlEnd(line);
    }
    if (nl < 0) return;
    lineStart = nextStart;
  }
}

/** Cuts at the cut points at least 24,000 characters apart (see `cutPoints`). */
function* chunksOf(text: string, minChunk = MIN_CHUNK): Generator<string> {
  let prev = 0;
  for (const c of cutPoints(text)) {
    if (c - prev >= minChunk) {
      yield text.slice(prev, c);
      prev = c;
    }
  }
  if (prev < text.length) yield text.slice(prev);
}

/** Splits at the cut points (see `cutPoints`), every 24,000 characters at least. */
export function splitIntoChunks(text: string): string[] {
  if (hasDefinition(text)) return [text];
  const chunks = [...chunksOf(text)];
  return chunks.length ? chunks : [text];
}

const BLANK = /^\s*$/;

/**
 * Whether the top-level nodes of the syntax tree take in all of `text` but
 * blank space between them, in order (a reply that lost part of its text does
 * not). Holds for every parse of a text without link reference definitions,
 * and a text with one is never cut into chunks. Reads only the gaps.
 */
export function treeCoversText(tree: MarkdownTree, text: string): boolean {
  let at = 0;
  for (const child of tree.children as { position?: { start: { offset?: number }; end: { offset?: number } } }[]) {
    const start = child.position?.start.offset;
    const end = child.position?.end.offset;
    if (start === undefined || end === undefined || start < at || end < start || end > text.length) return false;
    if (!BLANK.test(text.slice(at, start))) return false;
    at = end;
  }
  return BLANK.test(text.slice(at));
}

let parsing: Promise<Editor> | null = null;

/** One hidden editor per page that parses chunks for every pane. */
function parsingEditor(): Promise<Editor> {
  if (!parsing) {
    const host = document.createElement('div');
    host.style.display = 'none';
    host.setAttribute('aria-hidden', 'true');
    document.body.append(host);
    const editor = createEditor(host, '');
    parsing = editor.create();
    parsing.catch(() => {
      parsing = null;
      host.remove();
    });
  }
  return parsing;
}

/**
 * The chunked load of a large text, or null for a text that loads whole. Only
 * the start of the text is read to find the first chunk (plus one native
 * search for definitions); the rest is split once the first chunk shows.
 */
export function prepareChunkedLoad(text: string, parsersFor: (pieces: number) => LoadParsers = loadParsers): ChunkedLoad | null {
  if (text.length <= CHUNK_THRESHOLD || hasDefinition(text)) return null;
  const first = chunksOf(text, FIRST_PIECE).next();
  if (first.done || first.value.length === text.length) return null;
  const firstChunk = first.value;
  let rest: string[] | null = null;
  const restChunks = () => (rest ??= splitIntoChunks(text.slice(firstChunk.length)));
  return {
    firstChunk,
    guessedChunks: 1 + Math.max(1, Math.round((text.length - firstChunk.length) / MIN_CHUNK)),
    get totalChunks() {
      return 1 + restChunks().length;
    },
    appendRest: async (editor, onProgress, isCancelled) => {
      // The first chunk paints before anything more is done.
      await nextFrame();
      if (isCancelled()) return 0;
      const chunks = [firstChunk, ...restChunks()];
      const { parsers, close } = parsersFor(chunks.length - 1);
      try {
        return await appendChunks(editor, chunks, parsers, onProgress, isCancelled);
      } finally {
        close();
      }
    },
  };
}

/** Parses the chunks after the first and appends them to the editor's document. */
async function appendChunks(
  editor: Editor,
  chunks: string[],
  parsers: TreeParser[],
  onProgress: (done: number, total: number) => void,
  isCancelled: () => boolean,
): Promise<number> {
  const view = editor.ctx.get(editorViewCtx);
  const schema = view.state.schema;
  // The workers parse the next chunks while this one is put in place:
  // chunk k goes to parser k - 1 (mod their number), the page's own first.
  // A worker of the load's own that cannot run leaves its chunks to the
  // page's.
  const parse = (k: number): Promise<TreeOutcome> => {
    const parser = parsers[(k - 1) % parsers.length];
    const outcome = parser.parse(chunks[k]);
    return parser === treeParser ? outcome : outcome.then((o) => (o.kind === 'unavailable' ? treeParser.parse(chunks[k]) : o));
  };
  const requested = new Map<number, Promise<TreeOutcome>>();
  const request = (i: number): Promise<TreeOutcome> => {
    // The first chunk's screen paints before more replies come in.
    const ahead = i === 1 ? 0 : PARSE_AHEAD + parsers.length - 1;
    for (let k = i; k < Math.min(chunks.length, i + 1 + ahead); k++) if (!requested.has(k)) requested.set(k, parse(k));
    const outcome = requested.get(i)!;
    requested.delete(i);
    return outcome;
  };
  onProgress(1, chunks.length);
  // Chunks parsed within one time slice are appended in one transaction:
  // every transaction lays out the whole document again, so one per
  // chunk would make a long document quadratic to load.
  //
  // No function is made inside this loop: on a starved machine the page's
  // engine has been seen to run this loop, after an `await`, with its own
  // `pending` apart from the one a closure made in the loop pushed to, so
  // whole chunks never reached the document (and a save wrote the file
  // without them). The blocks are taken in plain loops, and the blocks
  // parsed are counted apart from those appended.
  let pending: PMNode[] = [];
  let parsed = 0;
  let appended = 0;
  let sliceStart = performance.now();
  let sliceMs = APPEND_SLICE_MS;
  for (let i = 1; i < chunks.length; i++) {
    if (isCancelled()) return 0;
    const outcome = await request(i);
    if (isCancelled()) return 0;
    if (outcome.kind === 'tooComplex') throw new DocumentTooComplexError(outcome.reason);
    let blocks: PMNode;
    if (outcome.kind === 'tree') {
      if (!treeCoversText(outcome.tree, chunks[i])) throw new IncompleteLoadError(`第 ${i + 1} 分片的解析结果不完整`);
      blocks = docFromTree(editor.ctx, outcome.tree, chunks[i]);
    } else {
      const parser = await parsingEditor();
      const onPage = parser.ctx.get(parserCtx)(chunks[i]);
      // moved by value into the pane editor's schema
      blocks = schema.nodeFromJSON(onPage.toJSON());
    }
    for (let k = 0; k < blocks.childCount; k++) pending.push(blocks.child(k));
    parsed += blocks.childCount;
    const last = i === chunks.length - 1;
    if (!last && (performance.now() - sliceStart < sliceMs || pending.length < APPEND_GROWTH * view.state.doc.childCount)) {
      onProgress(i + 1, chunks.length);
      continue;
    }
    const appendStart = performance.now();
    if (pending.length > 0) {
      const before = view.state.doc.childCount;
      const tr = view.state.tr.insert(view.state.doc.content.size, Fragment.from(pending));
      tr.setMeta('addToHistory', false);
      tr.setMeta(CHUNK_APPEND, true);
      view.dispatch(tr);
      // Exactly these blocks more: an append that lost any of them
      // must not leave a document that could be saved.
      const count = view.state.doc.childCount;
      if (count !== before + pending.length) {
        throw new IncompleteLoadError(`分片追加不完整：应追加 ${pending.length} 块，文档块数 ${before} → ${count}`);
      }
      appended += pending.length;
      // a new list: the document's fragment holds the old one
      pending = [];
    }
    onProgress(i + 1, chunks.length);
    await nextFrame();
    sliceStart = performance.now();
    // Each append costs more as the document grows: fewer, larger ones
    // keep that cost a fixed share of the load.
    sliceMs = Math.max(APPEND_SLICE_MS, SLICE_PER_APPEND * (sliceStart - appendStart));
  }
  // Every block parsed was appended: none was left behind on the way.
  if (appended !== parsed) throw new IncompleteLoadError(`分片载入不完整：解析 ${parsed} 块，追加 ${appended} 块`);
  return appended;
}
