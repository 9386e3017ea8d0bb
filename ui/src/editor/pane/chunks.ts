// Large documents load in chunks: the first chunk shows at once, the rest is
// appended in the background. Each chunk is parsed in the parse worker, with
// the worker's time budget; where no worker runs, one hidden parsing editor
// parses them on the page.
import { editorViewCtx, parserCtx } from '@milkdown/kit/core';
import { Fragment, type Node as PMNode } from '@milkdown/kit/prose/model';
import { createEditor, type Editor } from '../wysiwyg/editorSetup';
import { DocumentTooComplexError, docFromTree } from '../wysiwyg/parsedDocument';
import { treeParser, type TreeOutcome } from '../wysiwyg/parseClient';

export const CHUNK_THRESHOLD = 60_000;
export const MIN_CHUNK = 24_000;
/** Time spent parsing chunks before they are appended together. */
const APPEND_SLICE_MS = 50;

export interface ChunkedLoad {
  firstChunk: string;
  totalChunks: number;
  appendRest: (editor: Editor, onProgress: (done: number, total: number) => void, isCancelled: () => boolean) => Promise<void>;
}

const LINK_DEF = /^ {0,3}\[[^\]]+\]:\s*\S/;
const FOOTNOTE_DEF = /^\[\^[^\]]+\]:/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// A closing fence has nothing but spaces after its run.
const CLOSING_FENCE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;
const SPLIT_HEADING = /^#{1,6}\s/;
const SPLIT_FENCE = /^(`{3,}|~{3,})/;
const BREAK = /^ {0,3}(?:\*{3,}|-{3,}|_{3,})\s*$/;

/** Splits at blank lines before a heading, a fence or a break, outside fences, every 24,000 characters at least. */
export function splitIntoChunks(text: string): string[] {
  const lines = text.split('\n');
  if (lines.some((l) => LINK_DEF.test(l) || FOOTNOTE_DEF.test(l))) return [text];
  const candidates: number[] = [];
  let fence: { ch: string; len: number } | null = null;
  let offset = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const lineStart = offset;
    offset += line.length + 1;
    const f = FENCE.exec(line);
    if (f) {
      const run = f[1];
      if (!fence) fence = { ch: run[0], len: run.length };
      else if (run[0] === fence.ch && run.length >= fence.len && CLOSING_FENCE.test(line)) fence = null;
      continue;
    }
    if (fence) continue;
    if (i === lines.length - 1 || line.trim() !== '') continue;
    const next = lines[i + 1];
    if (SPLIT_HEADING.test(next) || SPLIT_FENCE.test(next) || BREAK.test(next)) {
      candidates.push(lineStart + line.length + 1);
    }
  }
  if (candidates.length === 0) return [text];
  const chunks: string[] = [];
  let prev = 0;
  for (const c of candidates) {
    if (c - prev >= MIN_CHUNK) {
      chunks.push(text.slice(prev, c));
      prev = c;
    }
  }
  chunks.push(text.slice(prev));
  return chunks.filter((c) => c !== '');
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

const nextTask = () => new Promise<void>((r) => setTimeout(r, 0));

export function prepareChunkedLoad(text: string): ChunkedLoad | null {
  if (text.length <= CHUNK_THRESHOLD) return null;
  const chunks = splitIntoChunks(text);
  if (chunks.length <= 1) return null;
  return {
    firstChunk: chunks[0],
    totalChunks: chunks.length,
    appendRest: async (editor, onProgress, isCancelled) => {
      const view = editor.ctx.get(editorViewCtx);
      const schema = view.state.schema;
      // The worker parses the next chunk while this one is put in place.
      const request = (i: number): Promise<TreeOutcome> | null => (i < chunks.length ? treeParser.parse(chunks[i]) : null);
      let ahead = request(1);
      // Chunks parsed within one time slice are appended in one transaction:
      // every transaction lays out the whole document again, so one per
      // chunk would make a long document quadratic to load.
      let pending: PMNode[] = [];
      let sliceStart = performance.now();
      for (let i = 1; i < chunks.length; i++) {
        if (isCancelled()) return;
        const outcome = await ahead!;
        ahead = request(i + 1);
        if (isCancelled()) return;
        if (outcome.kind === 'tooComplex') throw new DocumentTooComplexError(outcome.reason);
        if (outcome.kind === 'tree') {
          editor.action((ctx) => docFromTree(ctx, outcome.tree, chunks[i])).forEach((b) => pending.push(b));
        } else {
          const parser = await parsingEditor();
          const parsed = parser.action((ctx) => ctx.get(parserCtx)(chunks[i]));
          // moved by value into the pane editor's schema
          schema.nodeFromJSON(parsed.toJSON()).forEach((b) => pending.push(b));
        }
        const last = i === chunks.length - 1;
        if (!last && performance.now() - sliceStart < APPEND_SLICE_MS) continue;
        if (pending.length > 0) {
          const before = view.state.doc.childCount;
          const tr = view.state.tr.insert(view.state.doc.content.size, Fragment.from(pending));
          tr.setMeta('addToHistory', false);
          view.dispatch(tr);
          if (view.state.doc.childCount <= before) throw new Error('分片追加未生效');
          pending = [];
        }
        onProgress(i + 1, chunks.length);
        await nextTask();
        sliceStart = performance.now();
      }
    },
  };
}
