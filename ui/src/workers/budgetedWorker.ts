// One worker that serves requests one at a time, each within a time budget.
// The worker says `{ ready: true }` once it has loaded, and answers each
// request with a reply that carries the request's id. A request over budget,
// a worker that fails, and a cancelled request all end the worker: the next
// request starts a fresh one. A worker that cannot come up here at all marks
// the client broken, and from then on no request runs (the caller does the
// work on the page instead).
//
// The budget guards the worker's own time on a request, not the page's: a
// worker may say `{ started: id, at: sharedClock() }` when it takes a request
// up, and its budget then runs from that moment (else from the hand-over).
// Where the caller gives a running-time meter, a request past
// `RUNNING_TIME_AFTER_MS` counts the processor time the page got instead of
// the wall clock (runningTime.ts): on a machine shared with busy programs a
// worker that makes its way slowly is not cut, one that runs and never
// answers is.
//
// When the budget's timer fires, messages already queued for the page are
// taken first: a reply that came while the page was held past the budget (a
// long task on a loaded machine) counts, whatever order the page's engine
// runs a due timer and a queued message in.

import { budgetUsedMs, RUNNING_TIME_AFTER_MS, wallCeilingMs, type RunningTimeMeter } from './runningTime';

/** The part of a `Worker` this client uses. */
export interface BudgetWorker<Request> {
  postMessage(message: Request): void;
  terminate(): void;
  onmessage: ((e: { data: unknown }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

/** How one request ended. */
export type BudgetedOutcome<Reply> =
  | { kind: 'reply'; reply: Reply }
  /** The budget ran out before the reply. */
  | { kind: 'overBudget' }
  /** The worker failed after it had loaded. */
  | { kind: 'failed' }
  /** No worker can run here; the client is broken from now on. */
  | { kind: 'unavailable' }
  /** A newer request or the caller's signal ended it. */
  | { kind: 'cancelled' };

export interface BudgetedWorkerOptions {
  /**
   * How long the worker may spend on one request (a fixed time, or one for
   * each request): from when it says it took the request up, else from the
   * hand-over.
   */
  budgetMs: number | ((request: object) => number);
  /** Logged once when a worker was made but never came up. */
  unavailableWarning: string;
  /**
   * A worker still loading when the budget of its request runs out is taken
   * for one that cannot load here (`unavailable`), not for a request over
   * budget.
   */
  loadingPastBudgetIsUnavailable?: boolean;
  /** A request the worker would not take means no worker can run here (`unavailable`), not a failure. */
  unpostableIsUnavailable?: boolean;
  /** Measures the processor time the page gets, for a request that takes long (see `budgetUsedMs`). */
  runningTime?: () => RunningTimeMeter;
}

interface Pending<Reply> {
  id: number;
  /** When the worker took the request up, on `sharedClock`; until it says so, when it was handed over. */
  startedAt: number;
  /** The processor time the page got, measured once the request took long. */
  meter: RunningTimeMeter | null;
  finish: (outcome: BudgetedOutcome<Reply>) => void;
}

/**
 * A clock that reads the same in the page and in its workers (milliseconds;
 * each context's own time origin plus its time since then).
 */
export function sharedClock(): number {
  return performance.timeOrigin + performance.now();
}

/** What a worker says when it takes request `id` up. */
export function startedMessage(id: number): { started: number; at: number } {
  return { started: id, at: sharedClock() };
}

/**
 * Resolves once the tasks queued for the page before the call have run: a
 * message posted to the page goes after them, as a worker's message posted
 * while the page was held is read before it.
 */
function afterQueuedTasks(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The least wait between two looks at a request's budget while its worker's running time counts. */
const LEAST_CHECK_MS = 50;

/**
 * When to look at a request's budget again, `left` of it being unused after
 * `wallMs`: at the moment it would run out on the wall clock (a worker runs
 * no faster than that), at the moment its running time starts to count, and
 * at the furthest the wall clock may stretch it.
 */
function nextCheckMs(budgetMs: number, left: number, wallMs: number, metered: boolean): number {
  if (!metered) return left;
  if (wallMs < RUNNING_TIME_AFTER_MS) return Math.min(left, RUNNING_TIME_AFTER_MS - wallMs + 1);
  return Math.min(Math.max(left, LEAST_CHECK_MS), Math.max(wallCeilingMs(budgetMs) - wallMs, 0));
}

type WithoutId<T> = Omit<T, 'id'>;

export class BudgetedWorker<Request extends { id: number }, Reply extends { id: number }> {
  readonly #spawn: () => BudgetWorker<Request> | null;
  readonly #options: BudgetedWorkerOptions;
  #worker: BudgetWorker<Request> | null = null;
  /** The current worker has loaded (it said so, or answered). */
  #ready = false;
  #broken = false;
  #pending: Pending<Reply> | null = null;
  #nextId = 1;

  constructor(spawn: () => BudgetWorker<Request> | null, options: BudgetedWorkerOptions) {
    this.#spawn = spawn;
    this.#options = options;
  }

  /** No worker can run here. */
  get broken(): boolean {
    return this.#broken;
  }

  /** A request is waiting for its reply. */
  get busy(): boolean {
    return this.#pending !== null;
  }

  /** Starts the worker ahead of the first request, so that its load overlaps other work. */
  warmUp(): void {
    if (!this.#worker && !this.#broken) this.#start();
  }

  /**
   * Ends an idle worker and starts a fresh one in its place. A worker's heap
   * keeps the high-water mark of its past requests (an idle worker never
   * collects, and what it collects its engine keeps): the fresh one starts
   * small and is ready for the next request. Nothing when a request is
   * waiting or no worker runs.
   */
  renew(): void {
    if (this.#pending || !this.#worker) return;
    this.#stop();
    this.#start();
  }

  /** Ends the worker; the waiting request, if any, is `cancelled`. */
  cancel(): void {
    this.#stop();
    this.#pending?.finish(CANCELLED);
  }

  /**
   * Hands the request to the worker; null when no worker can be had here.
   * A request still waiting is cancelled first. When `signal` aborts, the
   * request is cancelled and its worker ended. The promise never rejects.
   */
  run(request: WithoutId<Request>, signal?: AbortSignal): Promise<BudgetedOutcome<Reply>> | null {
    if (this.#broken) return null;
    if (this.#pending) this.cancel();
    const w = this.#worker ?? this.#start();
    if (!w) return null;
    return new Promise<BudgetedOutcome<Reply>>((resolve) => {
      const id = this.#nextId++;
      const budgetMs = typeof this.#options.budgetMs === 'function' ? this.#options.budgetMs(request) : this.#options.budgetMs;
      const giveUp = () => {
        const neverLoaded = !this.#ready;
        this.#stop();
        if (neverLoaded && this.#options.loadingPastBudgetIsUnavailable) {
          this.#markBroken();
          pending.finish(UNAVAILABLE);
        } else {
          pending.finish(OVER_BUDGET);
        }
      };
      const overdue = async () => {
        timer = undefined;
        // The reply (or the worker's start) may be queued behind this timer.
        await afterQueuedTasks();
        if (this.#pending !== pending) return;
        const wallMs = sharedClock() - pending.startedAt;
        if (wallMs > RUNNING_TIME_AFTER_MS && !pending.meter && this.#options.runningTime) {
          pending.meter = this.#options.runningTime();
        }
        const left = budgetMs - budgetUsedMs(budgetMs, wallMs, pending.meter);
        if (left > 0) timer = setTimeout(() => void overdue(), nextCheckMs(budgetMs, left, wallMs, !!this.#options.runningTime));
        else giveUp();
      };
      let timer: ReturnType<typeof setTimeout> | undefined = setTimeout(() => void overdue(), nextCheckMs(budgetMs, budgetMs, 0, !!this.#options.runningTime));
      const onAbort = () => {
        this.#stop();
        pending.finish(CANCELLED);
      };
      const pending: Pending<Reply> = {
        id,
        startedAt: sharedClock(),
        meter: null,
        finish: (outcome) => {
          if (timer !== undefined) clearTimeout(timer);
          signal?.removeEventListener('abort', onAbort);
          if (this.#pending === pending) this.#pending = null;
          resolve(outcome);
        },
      };
      this.#pending = pending;
      signal?.addEventListener('abort', onAbort);
      try {
        w.postMessage({ ...request, id } as Request);
      } catch {
        this.#stop();
        if (this.#options.unpostableIsUnavailable) {
          this.#broken = true;
          pending.finish(UNAVAILABLE);
        } else {
          pending.finish(FAILED);
        }
      }
    });
  }

  #start(): BudgetWorker<Request> | null {
    let w: BudgetWorker<Request> | null = null;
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
      this.#ready = true;
      const data = e.data as ({ ready?: boolean; started?: number; at?: number } & Partial<Reply>) | null;
      const p = this.#pending;
      if (!data || data.ready || !p) return;
      if (data.started !== undefined) {
        // Between the hand-over and now: the two threads' clocks may differ by a little.
        if (data.started === p.id && typeof data.at === 'number' && Number.isFinite(data.at)) {
          p.startedAt = Math.min(sharedClock(), Math.max(p.startedAt, data.at));
        }
        return;
      }
      if (data.id !== p.id) return;
      p.finish({ kind: 'reply', reply: data as Reply });
    };
    w.onerror = () => {
      if (this.#worker !== w) return;
      // An error before the worker ever answered: it cannot load here.
      const neverLoaded = !this.#ready;
      this.#stop();
      if (neverLoaded) this.#markBroken();
      this.#pending?.finish(neverLoaded ? UNAVAILABLE : FAILED);
    };
    return w;
  }

  /** A worker was made but never came up (once: a broken client makes no more). */
  #markBroken(): void {
    console.warn(this.#options.unavailableWarning);
    this.#broken = true;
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

const OVER_BUDGET = { kind: 'overBudget' } as const;
const FAILED = { kind: 'failed' } as const;
const UNAVAILABLE = { kind: 'unavailable' } as const;
const CANCELLED = { kind: 'cancelled' } as const;
