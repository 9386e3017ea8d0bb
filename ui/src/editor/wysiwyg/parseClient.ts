// The page's side of the parse worker. Requests are served one at a time; each
// has a fixed time budget from the moment it is handed to the worker. A parse
// over budget ends the worker (a new one starts for the next request), and
// the document is reported too complex: its text is shown as it is instead.
import type { MarkdownTree, ParseReply, ParseRequest } from './markdownTree';

/** How long one document (or one chunk of a large one) may take to parse. */
export const PARSE_BUDGET_MS = 6000;

export type TooComplexReason = 'budget' | 'deep' | 'large' | 'failed';

export type TreeOutcome =
  | { kind: 'tree'; tree: MarkdownTree }
  | { kind: 'tooComplex'; reason: TooComplexReason }
  /** No worker can run here: the caller parses on the page as before. */
  | { kind: 'unavailable' }
  /** The caller gave up waiting (its pane went). */
  | { kind: 'cancelled' };

/** The part of a `Worker` this client uses. */
export interface ParseWorker {
  postMessage(message: ParseRequest): void;
  terminate(): void;
  onmessage: ((e: { data: unknown }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

interface Pending {
  id: number;
  finish: (outcome: TreeOutcome) => void;
}

export class TreeParser {
  readonly #spawn: () => ParseWorker | null;
  readonly #budgetMs: number;
  #worker: ParseWorker | null = null;
  /** The current worker has loaded (it said so). */
  #ready = false;
  /** A worker never came up here; every later request is `unavailable`. */
  #broken = false;
  #pending: Pending | null = null;
  #tail: Promise<unknown> = Promise.resolve();
  #nextId = 1;

  constructor(spawn: () => ParseWorker | null, budgetMs = PARSE_BUDGET_MS) {
    this.#spawn = spawn;
    this.#budgetMs = budgetMs;
  }

  /** Starts the worker ahead of the first request, so that its load overlaps other work. */
  warmUp(): void {
    if (!this.#worker && !this.#broken) this.#start();
  }

  /**
   * The syntax tree of the text, or why there is none. Never rejects. When
   * `signal` aborts, a queued request is dropped and one being parsed ends
   * its worker, so that a document nobody waits for holds up no other.
   */
  parse(text: string, signal?: AbortSignal): Promise<TreeOutcome> {
    const run = this.#tail.then(() => (signal?.aborted ? CANCELLED : this.#run(text, signal)));
    this.#tail = run;
    return run;
  }

  #start(): ParseWorker | null {
    let w: ParseWorker | null = null;
    try {
      w = this.#spawn();
    } catch {
      w = null;
    }
    if (!w) {
      // No workers in this environment at all: nothing to warn about.
      this.#broken = true;
      return null;
    }
    this.#worker = w;
    this.#ready = false;
    w.onmessage = (e) => {
      if (this.#worker !== w) return;
      const data = e.data as ({ ready?: boolean } & Partial<ParseReply>) | null;
      if (data && data.ready) {
        this.#ready = true;
        return;
      }
      const p = this.#pending;
      if (!data || !p || data.id !== p.id) return;
      this.#ready = true;
      const reply = data as ParseReply;
      p.finish(reply.ok ? { kind: 'tree', tree: reply.tree } : { kind: 'tooComplex', reason: reply.reason });
    };
    w.onerror = () => {
      if (this.#worker !== w) return;
      // An error before the worker ever answered: it cannot load here.
      const neverLoaded = !this.#ready;
      this.#stop();
      if (neverLoaded) this.#markBroken();
      this.#pending?.finish(neverLoaded ? { kind: 'unavailable' } : { kind: 'tooComplex', reason: 'failed' });
    };
    return w;
  }

  /** A worker was made but never came up. */
  #markBroken(): void {
    if (!this.#broken) console.warn('解析线程无法启动，文档改在页面上解析');
    this.#broken = true;
  }

  #stop(): void {
    const w = this.#worker;
    this.#worker = null;
    this.#ready = false;
    if (w) {
      w.onmessage = null;
      w.onerror = null;
      try {
        w.terminate();
      } catch {
        /* already gone */
      }
    }
  }

  #run(text: string, signal?: AbortSignal): Promise<TreeOutcome> {
    if (this.#broken) return Promise.resolve({ kind: 'unavailable' });
    const w = this.#worker ?? this.#start();
    if (!w) return Promise.resolve({ kind: 'unavailable' });
    return new Promise<TreeOutcome>((resolve) => {
      const id = this.#nextId++;
      const timer = setTimeout(() => {
        // A worker that never loaded is not a verdict on the document.
        const neverLoaded = !this.#ready;
        this.#stop();
        if (neverLoaded) this.#markBroken();
        pending.finish(neverLoaded ? { kind: 'unavailable' } : { kind: 'tooComplex', reason: 'budget' });
      }, this.#budgetMs);
      const onAbort = () => {
        this.#stop();
        pending.finish(CANCELLED);
      };
      const pending: Pending = {
        id,
        finish: (outcome) => {
          clearTimeout(timer);
          signal?.removeEventListener('abort', onAbort);
          if (this.#pending === pending) this.#pending = null;
          resolve(outcome);
        },
      };
      this.#pending = pending;
      signal?.addEventListener('abort', onAbort);
      try {
        w.postMessage({ id, text });
      } catch {
        this.#stop();
        pending.finish({ kind: 'tooComplex', reason: 'failed' });
      }
    });
  }
}

const CANCELLED: TreeOutcome = { kind: 'cancelled' };

function spawnParseWorker(): ParseWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./parse.worker.ts', import.meta.url), { type: 'module' }) as unknown as ParseWorker;
}

/** The page's one parser. Its worker starts loading with the editor's code, ahead of the first document. */
export const treeParser = new TreeParser(spawnParseWorker);
treeParser.warmUp();
