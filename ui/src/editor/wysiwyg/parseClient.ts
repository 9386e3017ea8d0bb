// The page's side of the parse worker. Requests are served one at a time; each
// has a time budget from the moment the worker takes it up. A parse past its
// first second counts the processor time the page gets, not the wall clock, so
// that a machine shared with busy programs gives a parse the time it needs
// while a text that is truly too costly still ends. A parse over budget ends
// the worker (a new one starts for the next request), and the document is
// reported too complex: its text is shown as it is instead.
import { BudgetedWorker, type BudgetedOutcome, type BudgetWorker } from '../../workers/budgetedWorker';
import { processTimeMeter, type RunningTimeMeter } from '../../workers/runningTime';
import { workerPoolSize } from '../../workers/poolSize';
import type { MarkdownTree, ParseReply, ParseRequest } from './markdownTree';

/**
 * How long one document (or one chunk of a large one) may take to parse: a
 * fixed time, and more for each line. An ordinary long text (lists, tables,
 * paragraphs) takes time in step with its lines; the texts whose parse never
 * ends are long runs within few lines (brackets, delimiters), which keep the
 * fixed time. The parse runs off the page: waiting costs the window nothing.
 */
export const PARSE_BUDGET_MS = 6000;
/**
 * Extra budget for each line: well above what ordinary text took on a heavily
 * loaded test machine, so that a slow machine does not turn an ordinary
 * document read-only. (A table of 10,000 rows took more than 4.6 ms a line of
 * wall-clock time in the worker of the real window at a load of 35-45 on 8
 * cores; counted in the time the worker ran, it is a fraction of that.)
 */
export const PARSE_BUDGET_PER_LINE_MS = 8;
/** The longest any one text may take: past it, the text is shown as it is. */
export const MAX_PARSE_BUDGET_MS = 90_000;

/** The time budget of parsing this text. */
export function parseBudgetMs(text: string): number {
  let lines = 1;
  for (let i = text.indexOf('\n'); i >= 0 && PARSE_BUDGET_MS + lines * PARSE_BUDGET_PER_LINE_MS < MAX_PARSE_BUDGET_MS; i = text.indexOf('\n', i + 1)) lines++;
  return Math.min(MAX_PARSE_BUDGET_MS, PARSE_BUDGET_MS + lines * PARSE_BUDGET_PER_LINE_MS);
}

/**
 * A worker that has parsed this many characters since it started is renewed
 * (see `BudgetedWorker.renew`) once no request came for `RENEW_IDLE_MS`: the
 * trees of a large document made its heap grow by tens of megabytes, which
 * it would keep for as long as the page lives.
 */
export const RENEW_AFTER_CHARS = 200_000;
export const RENEW_IDLE_MS = 3000;

export type TooComplexReason = 'budget' | 'deep' | 'large' | 'failed';

export type TreeOutcome =
  | { kind: 'tree'; tree: MarkdownTree }
  | { kind: 'tooComplex'; reason: TooComplexReason }
  /** No worker can run here: the caller parses on the page as before. */
  | { kind: 'unavailable' }
  /** The caller gave up waiting (its pane went). */
  | { kind: 'cancelled' };

/** The part of a `Worker` this client uses. */
export type ParseWorker = BudgetWorker<ParseRequest>;

export class TreeParser {
  readonly #worker: BudgetedWorker<ParseRequest, ParseReply>;
  #tail: Promise<unknown> = Promise.resolve();
  #closed = false;
  /** Requests made and not answered yet (queued or being parsed). */
  #open = 0;
  /** Characters parsed by the current worker. */
  #parsed = 0;
  #renewTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    spawn: () => ParseWorker | null,
    budgetMs: number | ((text: string) => number) = parseBudgetMs,
    runningTime: () => RunningTimeMeter = () => processTimeMeter(),
  ) {
    this.#worker = new BudgetedWorker(spawn, {
      runningTime,
      budgetMs: typeof budgetMs === 'number' ? budgetMs : (req) => budgetMs((req as ParseRequest).text),
      unavailableWarning: '解析线程无法启动，文档改在页面上解析',
      // A worker that never loaded is not a verdict on the document.
      loadingPastBudgetIsUnavailable: true,
    });
  }

  /** Starts the worker ahead of the first request, so that its load overlaps other work. */
  warmUp(): void {
    this.#worker.warmUp();
  }

  /**
   * The syntax tree of the text, or why there is none. Never rejects. When
   * `signal` aborts, a queued request is dropped and one being parsed ends
   * its worker, so that a document nobody waits for holds up no other.
   */
  parse(text: string, signal?: AbortSignal): Promise<TreeOutcome> {
    this.#open++;
    if (this.#renewTimer !== undefined) clearTimeout(this.#renewTimer);
    this.#renewTimer = undefined;
    const run = this.#tail
      .then(() => (signal?.aborted || this.#closed ? CANCELLED : this.#run(text, signal)))
      .then((outcome) => {
        this.#afterRequest(text.length, outcome);
        return outcome;
      });
    this.#tail = run;
    return run;
  }

  /** Ends the worker for good: the request it was on and those queued are `cancelled`. */
  close(): void {
    this.#closed = true;
    if (this.#renewTimer !== undefined) clearTimeout(this.#renewTimer);
    this.#renewTimer = undefined;
    this.#worker.cancel();
  }

  #afterRequest(chars: number, outcome: TreeOutcome): void {
    this.#open--;
    // A worker that went over budget or failed was ended: the next one starts afresh.
    if (outcome.kind === 'tree' || (outcome.kind === 'tooComplex' && (outcome.reason === 'deep' || outcome.reason === 'large'))) this.#parsed += chars;
    else if (outcome.kind === 'tooComplex') this.#parsed = 0;
    if (this.#open > 0 || this.#parsed < RENEW_AFTER_CHARS) return;
    this.#renewTimer = setTimeout(() => {
      this.#renewTimer = undefined;
      if (this.#open > 0 || this.#closed) return;
      this.#parsed = 0;
      this.#worker.renew();
    }, RENEW_IDLE_MS);
  }

  #run(text: string, signal?: AbortSignal): Promise<TreeOutcome> {
    const run = this.#worker.run({ text }, signal);
    return run ? run.then(treeOutcomeOf) : Promise.resolve(UNAVAILABLE);
  }
}

function treeOutcomeOf(outcome: BudgetedOutcome<ParseReply>): TreeOutcome {
  switch (outcome.kind) {
    case 'reply': {
      const reply = outcome.reply;
      return reply.ok ? { kind: 'tree', tree: reply.tree } : { kind: 'tooComplex', reason: reply.reason };
    }
    case 'overBudget':
      return { kind: 'tooComplex', reason: 'budget' };
    case 'failed':
      return { kind: 'tooComplex', reason: 'failed' };
    case 'unavailable':
      return UNAVAILABLE;
    case 'cancelled':
      return CANCELLED;
  }
}

const CANCELLED: TreeOutcome = { kind: 'cancelled' };
const UNAVAILABLE: TreeOutcome = { kind: 'unavailable' };

function spawnParseWorker(): ParseWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./parse.worker.ts', import.meta.url), { type: 'module' }) as unknown as ParseWorker;
}

/** The page's one parser. Its worker starts loading with the editor's code, ahead of the first document. */
export const treeParser = new TreeParser(spawnParseWorker);

/** Parsers a long load spreads its pieces over, the page's own first. */
export interface LoadParsers {
  parsers: TreeParser[];
  /** Ends the parsers the load made for itself. */
  close(): void;
}

/** The most parsers one load uses, the page's own among them. */
const MAX_LOAD_PARSERS = 3;

/**
 * The parsers for a load of `pieces` pieces after its first. The pieces
 * parse apart from each other, so where the machine has the cores a few
 * workers of the load's own parse them beside the page's one: a long text
 * otherwise waits on one worker's parse, which is slower than putting the
 * pieces in place. They end with `close`, so nothing of them stays after
 * the load.
 */
export function loadParsers(pieces: number, spawn: (() => ParseWorker | null) | null = typeof Worker === 'undefined' ? null : spawnParseWorker): LoadParsers {
  const own: TreeParser[] = [];
  const extra = Math.min(workerPoolSize(MAX_LOAD_PARSERS), pieces) - 1;
  for (let k = 0; spawn && k < extra; k++) {
    const parser = new TreeParser(spawn);
    parser.warmUp();
    own.push(parser);
  }
  return {
    parsers: [treeParser, ...own],
    close: () => own.forEach((p) => p.close()),
  };
}

treeParser.warmUp();
