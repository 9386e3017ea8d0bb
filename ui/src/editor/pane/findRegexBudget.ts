// The time budget of a regular-expression search. Before the editors run a
// pattern, the window has it run here first, in a worker, over the same text;
// its spans are kept for the editor's own search, which then does not run the
// pattern again. A search over budget ends its worker and is reported too
// slow, so that no pattern can hold the window. Plain searches never come here.
import { BudgetedWorker, type BudgetedOutcome, type BudgetWorker } from '../../workers/budgetedWorker';
import type { FindOptions } from './findEngine';
import { compileFind, isRegexSettled, settleRegexSpans } from './findText';
import type { RegexReply, RegexRequest } from './findRegex.worker';

/** How long one regular-expression search may take. */
export const REGEX_BUDGET_MS = 2000;
export const REGEX_TOO_SLOW = '正则表达式耗时过长';

/** `settled`: the editors can search now; `slow`: over budget; `cancelled`: a newer search took its place. */
export type RegexVerdict = 'settled' | 'slow' | 'cancelled';

/** The part of a `Worker` used here. */
export type RegexWorker = BudgetWorker<RegexRequest>;

export class RegexBudget {
  readonly #worker: BudgetedWorker<RegexRequest, RegexReply>;

  constructor(spawn: () => RegexWorker | null, budgetMs = REGEX_BUDGET_MS) {
    this.#worker = new BudgetedWorker(spawn, {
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
    const run = this.#worker.run({ text, query, opts });
    return run && run.then((outcome) => verdictOf(outcome, (reply) => settleRegexSpans(text, query, opts, reply.spans)));
  }
}

function verdictOf(outcome: BudgetedOutcome<RegexReply>, keep: (reply: RegexReply & { ok: true }) => void): RegexVerdict {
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
