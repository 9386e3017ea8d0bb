// Reading a long document for an export. The text is cut where each part reads
// as it reads in the whole text (the cuts of the editor's chunked load: never
// inside a fence, display math or a raw HTML block, never where a list or a
// quote could go on, and never in a text with definitions, which apply to the
// whole text). A few workers read the parts at the same time, and their trees
// are joined into the tree of the whole text, positions included. A short
// text, or a page where no worker runs, is read on the page in one go.
import type { Root, RootContent } from 'mdast';
import type { Position } from 'unist';
import { splitIntoChunks } from '../editor/pane/chunks';
import { parseMarkdownTree } from '../editor/wysiwyg/markdownTree';
import type { PartReply, PartRequest } from './partTree';
import { workerPoolSize } from '../workers/poolSize';

export type { PartReply, PartRequest };

/** The parts of the text with their places; one part when it is not cut. */
export function partsOf(text: string): PartRequest[] {
  const chunks = splitIntoChunks(text);
  const parts: PartRequest[] = [];
  let lines = 0;
  let offset = 0;
  for (const chunk of chunks) {
    parts.push({ id: parts.length, text: chunk, lines, offset });
    lines += lineEndings(chunk);
    offset += chunk.length;
  }
  return parts;
}

/** Line endings as the reader counts them: "\r\n", "\r" and "\n". */
function lineEndings(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) n++;
    else if (c === 13 && text.charCodeAt(i + 1) !== 10) n++;
  }
  return n;
}

/** The parts' trees joined into the whole text's tree. */
export function joinTrees(trees: Root[]): Root {
  if (trees.length === 1) return trees[0];
  const children: RootContent[] = [];
  for (const t of trees) for (const c of t.children) children.push(c);
  const first = trees[0].position;
  const last = trees[trees.length - 1].position;
  const position: Position | undefined = first && last ? { start: first.start, end: last.end } : undefined;
  return { type: 'root', children, position };
}

/** Reads the parts, several at a time; rejects when any part could not be read. */
export type PartReader = (parts: PartRequest[]) => Promise<Root[]>;

/** The syntax tree of the whole text, read in parts by `readParts` when it is cut, else on the page. */
export async function readMarkdown(text: string, readParts: PartReader | null = workerReader()): Promise<Root> {
  const parts = partsOf(text);
  if (parts.length === 1 || !readParts) return parseMarkdownTree(text);
  let trees: Root[];
  try {
    trees = await readParts(parts);
  } catch {
    // The workers failed: the page reads the text as it always could.
    return parseMarkdownTree(text);
  }
  return joinTrees(trees);
}

// ---- the workers ----

/** The part of a `Worker` the reader uses. */
export interface PartWorker {
  postMessage(message: PartRequest): void;
  terminate(): void;
  onmessage: ((e: { data: PartReply }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

/** Workers reading at once, at most; fewer on a machine with fewer cores. */
export const MAX_PART_WORKERS = 4;
/** Workers are kept this long after a read, so that the next export finds them loaded. */
export const IDLE_WORKERS_END_MS = 30_000;

/**
 * Reads parts with up to `count` workers from `spawn`, each taking the next
 * part as it answers the last. Workers stay for `idleMs` after the read and
 * then end; a worker that failed ends at once.
 */
export function makeWorkerReader(spawn: () => PartWorker, count: number, idleMs = IDLE_WORKERS_END_MS): PartReader {
  let idle: PartWorker[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const endIdle = () => {
    timer = null;
    for (const w of idle) w.terminate();
    idle = [];
  };

  return (parts) =>
    new Promise<Root[]>((resolve, reject) => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      const n = Math.max(1, Math.min(count, parts.length));
      const workers = idle.splice(0, n);
      endIdle();
      const trees = new Array<Root>(parts.length);
      let next = 0;
      let busy = 0;
      let failed = false;
      const fail = (why: unknown) => {
        if (failed) return;
        failed = true;
        for (const w of workers) w.terminate();
        reject(why);
      };
      const give = (w: PartWorker) => {
        if (next < parts.length) {
          w.postMessage(parts[next++]);
          return;
        }
        busy--;
        if (busy > 0) return;
        idle.push(...workers);
        timer = setTimeout(endIdle, idleMs);
        resolve(trees);
      };
      try {
        while (workers.length < n) workers.push(spawn());
      } catch (e) {
        fail(e);
        return;
      }
      busy = workers.length;
      for (const w of workers) {
        w.onmessage = (e) => {
          if (failed) return;
          const reply = e.data;
          if (!reply.ok) return fail(new Error(reply.message));
          trees[reply.id] = reply.tree;
          give(w);
        };
        w.onerror = (e) => fail(e);
        give(w);
      }
    });
}

let pageReader: PartReader | null | undefined;

/** The page's reader over workers, or null where no worker runs. */
function workerReader(): PartReader | null {
  if (pageReader !== undefined) return pageReader;
  if (typeof Worker === 'undefined') return (pageReader = null);
  const count = workerPoolSize(MAX_PART_WORKERS);
  return (pageReader = makeWorkerReader(
    () => new Worker(new URL('./partTree.worker.ts', import.meta.url), { type: 'module' }) as unknown as PartWorker,
    count,
  ));
}
