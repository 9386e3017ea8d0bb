// The time budget of a regular-expression search. Before the editors run a
// pattern, the window has it run here first, in a worker, over the same text;
// its spans are kept for the editor's own search, which then does not run the
// pattern again. A search over budget ends its worker and is reported too
// slow, so that no pattern can hold the window. Plain searches never come here.
import type { FindOptions } from './findEngine';
import { compileFind, isRegexSettled, settleRegexSpans, type Span } from './findText';
import type { RegexReply, RegexRequest } from './findRegex.worker';

/** How long one regular-expression search may take. */
export const REGEX_BUDGET_MS = 2000;
export const REGEX_TOO_SLOW = '正则表达式耗时过长';

/** `settled`: the editors can search now; `slow`: over budget; `cancelled`: a newer search took its place. */
export type RegexVerdict = 'settled' | 'slow' | 'cancelled';

/** The part of a `Worker` used here. */
export interface RegexWorker {
  postMessage(message: RegexRequest): void;
  terminate(): void;
  onmessage: ((e: { data: unknown }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

interface Pending {
  id: number;
  finish: (v: RegexVerdict) => void;
  /** Keeps the worker's spans for the editor's search of the same text. */
  settle: (spans: Span[]) => void;
}

export class RegexBudget {
  readonly #spawn: () => RegexWorker | null;
  readonly #budgetMs: number;
  #worker: RegexWorker | null = null;
  #ready = false;
  /** No worker can run here: patterns run on the page as they always did. */
  #broken = false;
  #pending: Pending | null = null;
  #nextId = 1;

  constructor(spawn: () => RegexWorker | null, budgetMs = REGEX_BUDGET_MS) {
    this.#spawn = spawn;
    this.#budgetMs = budgetMs;
  }

  /**
   * Null when the editors may search at once: not a regular expression, an
   * empty or invalid pattern (the editor's search reports it), spans already
   * settled for this text, or no worker here. Otherwise the search runs in the
   * worker and the promise tells how it ended. A newer call cancels a waiting one.
   */
  check(text: string, query: string, opts: FindOptions): Promise<RegexVerdict> | null {
    if (!opts.regex || !query || this.#broken) return null;
    if (isRegexSettled(text, query, opts)) return null;
    try {
      compileFind(query, opts);
    } catch {
      return null;
    }
    if (this.#pending) {
      // The worker may be deep in the older pattern: start afresh.
      this.#stop();
      this.#pending?.finish('cancelled');
    }
    const w = this.#worker ?? this.#start();
    if (!w) return null;
    return new Promise<RegexVerdict>((resolve) => {
      const id = this.#nextId++;
      const timer = setTimeout(() => {
        this.#stop();
        pending.finish('slow');
      }, this.#budgetMs);
      const pending: Pending = {
        id,
        finish: (v) => {
          clearTimeout(timer);
          if (this.#pending === pending) this.#pending = null;
          resolve(v);
        },
        settle: (spans) => settleRegexSpans(text, query, opts, spans),
      };
      this.#pending = pending;
      try {
        w.postMessage({ id, text, query, opts });
      } catch {
        this.#stop();
        this.#broken = true;
        pending.finish('settled');
      }
    });
  }

  #start(): RegexWorker | null {
    let w: RegexWorker | null = null;
    try {
      w = this.#spawn();
    } catch {
      w = null;
    }
    if (!w) {
      this.#broken = true;
      return null;
    }
    this.#worker = w;
    this.#ready = false;
    w.onmessage = (e) => {
      if (this.#worker !== w) return;
      const data = e.data as ({ ready?: boolean } & Partial<RegexReply>) | null;
      this.#ready = true;
      const p = this.#pending;
      if (!data || data.ready || !p || data.id !== p.id) return;
      const reply = data as RegexReply;
      if (reply.ok) p.settle(reply.spans);
      // A failure inside the worker leaves the search to the editor, which reports it.
      p.finish('settled');
    };
    w.onerror = () => {
      if (this.#worker !== w) return;
      const neverLoaded = !this.#ready;
      this.#stop();
      if (neverLoaded) {
        // No worker here: patterns run on the page as before.
        console.warn('查找线程无法启动，正则表达式改在页面上查找');
        this.#broken = true;
      }
      // A worker that died in the middle of a pattern gives no verdict to trust.
      this.#pending?.finish(neverLoaded ? 'settled' : 'slow');
    };
    return w;
  }

  #stop(): void {
    const w = this.#worker;
    this.#worker = null;
    this.#ready = false;
    if (!w) return;
    w.onmessage = null;
    w.onerror = null;
    try {
      w.terminate();
    } catch {
      /* already gone */
    }
  }
}

function spawnRegexWorker(): RegexWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./findRegex.worker.ts', import.meta.url), { type: 'module' }) as unknown as RegexWorker;
}

/** The window's one budget. */
export const regexBudget = new RegexBudget(spawnRegexWorker);
