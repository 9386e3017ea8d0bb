// The time budget of a regular-expression search. Before the editors run a
// pattern, the window has it run here first, in a worker, over the same text;
// its spans are kept for the editor's own search, which then does not run the
// pattern again. A search over budget ends its worker and is reported too
// slow, so that no pattern can hold the window. Plain searches never come here.
import { BudgetedWorker, type BudgetedOutcome, type BudgetWorker } from '../../workers/budgetedWorker';
import type { FindOptions } from './findEngine';
import { compileFind, forgetSettledRegex, isRegexSettled, settleRegexSpans, type Span } from './findText';
import type { RegexReply, RegexRequest } from './findRegex.worker';
import { timed } from './findTiming';

/** How long one regular-expression search may take. */
export const REGEX_BUDGET_MS = 2000;
export const REGEX_TOO_SLOW = '正则表达式耗时过长';

/** `settled`: the editors can search now; `slow`: over budget; `cancelled`: a newer search took its place. */
export type RegexVerdict = 'settled' | 'slow' | 'cancelled';

/** The part of a `Worker` used here. */
export type RegexWorker = BudgetWorker<RegexRequest>;

export class RegexBudget {
  readonly #worker: BudgetedWorker<RegexRequest, RegexReply>;
  /** The text the running worker holds, and its key; a new worker holds none. */
  #held: { key: number; text: string } | null = null;
  #nextKey = 1;

  constructor(spawn: () => RegexWorker | null, budgetMs = REGEX_BUDGET_MS) {
    const spawnEmpty = () => {
      this.#held = null;
      return spawn();
    };
    this.#worker = new BudgetedWorker(spawnEmpty, {
      budgetMs,
      // No worker here: patterns run on the page as they always did.
      unavailableWarning: '查找线程无法启动，正则表达式改在页面上查找',
      unpostableIsUnavailable: true,
    });
  }

  /**
   * Null when the editors may search at once: not a regular expression, an
   * empty or invalid pattern (the editor's search reports it), spans already
   * settled for this text, or no worker here. Otherwise the search runs in the
   * worker and the promise tells how it ended. A newer call cancels a waiting one.
   */
  check(text: string, query: string, opts: FindOptions): Promise<RegexVerdict> | null {
    if (!opts.regex || !query || this.#worker.broken) return null;
    if (isRegexSettled(text, query, opts)) return null;
    try {
      compileFind(query, opts);
    } catch {
      return null;
    }
    // A waiting search is cancelled: the worker may be deep in the older pattern.
    const first = this.#send(text, query, opts);
    if (!first) return null;
    const keep = (reply: { spans: Span[] }) => settleRegexSpans(text, query, opts, reply.spans);
    return first.then((outcome) => {
      if (!isMissing(outcome)) return verdictOf(outcome, keep);
      // The worker lost the text it was sent (it should not): once more, with the text.
      this.#held = null;
      const again = this.#send(text, query, opts);
      return again ? again.then((o) => (isMissing(o) ? 'slow' : verdictOf(o, keep))) : 'settled';
    });
  }

  /**
   * Lets go of the searched text: the spans settled for it here, and the copy
   * in the worker, which is ended (a new one starts with the next pattern).
   * A search waiting for its reply is cancelled.
   */
  release(): void {
    forgetSettledRegex();
    if (this.#held || this.#worker.busy) this.#worker.cancel();
    this.#held = null;
  }

  /** Runs the pattern in the worker, sending the text only when the worker does not hold it yet. */
  #send(text: string, query: string, opts: FindOptions): Promise<BudgetedOutcome<RegexReply>> | null {
    // A request still waiting is cancelled, which ends its worker and what it held.
    if (this.#worker.busy) this.#held = null;
    const held = this.#held !== null && this.#held.text === text ? this.#held : null;
    const key = held ? held.key : this.#nextKey++;
    const run = timed('find:post', () => this.#worker.run({ text: held ? null : text, textKey: key, query, opts }));
    // A new worker starts inside `run` and holds nothing before this text.
    if (run && !held) this.#held = { key, text };
    const mine = this.#held;
    return (
      run &&
      run.then((outcome) => {
        // Every way but a reply ends the worker, and what it held with it.
        if (outcome.kind !== 'reply' && this.#held === mine) this.#held = null;
        return outcome;
      })
    );
  }
}

const isMissing = (outcome: BudgetedOutcome<RegexReply>) => outcome.kind === 'reply' && 'missing' in outcome.reply;

function verdictOf(outcome: BudgetedOutcome<RegexReply>, keep: (reply: { spans: Span[] }) => void): RegexVerdict {
  switch (outcome.kind) {
    case 'reply':
      // The worker's spans serve the editor's search of the same text; a
      // failure inside the worker leaves the search to the editor, which reports it.
      if (outcome.reply.ok) keep(outcome.reply);
      return 'settled';
    case 'unavailable':
      // No worker here: patterns run on the page as before.
      return 'settled';
    case 'cancelled':
      return 'cancelled';
    case 'overBudget':
    case 'failed':
      // A worker that died in the middle of a pattern gives no verdict to trust.
      return 'slow';
  }
}

function spawnRegexWorker(): RegexWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./findRegex.worker.ts', import.meta.url), { type: 'module' }) as unknown as RegexWorker;
}

/** The window's one budget. */
export const regexBudget = new RegexBudget(spawnRegexWorker);
