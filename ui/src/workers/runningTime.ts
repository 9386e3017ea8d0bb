// How much processor time the page's threads get. On a machine shared with
// other busy programs a worker's thread waits its turn, and a wall-clock
// budget then cuts a parse that would have finished. The page process's
// processor time (all its threads, read from the host's page extension at no
// cost) tells a starved parse from one that runs and never ends: a parse's
// budget counts it, never more than the wall clock, once the parse took long.

/**
 * A request's budget counts the wall clock up to this, and the processor
 * time the page got past it: short parses, nearly all of them, never read it.
 */
export const RUNNING_TIME_AFTER_MS = 1000;
/**
 * However starved the machine, a request ends when the wall clock passes this
 * many times its budget, or `MAX_STRETCHED_WALL_MS`, whichever comes first
 * (never before the budget itself): a pane waits no more than a few minutes
 * for a text that a quiet machine would not parse either.
 */
export const MAX_BUDGET_STRETCH = 20;
export const MAX_STRETCHED_WALL_MS = 180_000;

/** The longest a request with this budget may take on the wall clock. */
export function wallCeilingMs(budgetMs: number): number {
  return Math.max(budgetMs, Math.min(MAX_BUDGET_STRETCH * budgetMs, MAX_STRETCHED_WALL_MS));
}

/** One measurement of the processor time the page gets, for one request. */
export interface RunningTimeMeter {
  /**
   * Milliseconds of processor time since the meter was made; 'unmeasured'
   * where it cannot be read here (the wall clock counts instead).
   */
  read(): number | 'unmeasured';
}

/** Reads the page process's processor time in milliseconds, when the host gives it. */
export type ProcessTimeReader = () => number | undefined;

const hostProcessTime: ProcessTimeReader = () => {
  const read = (globalThis as { __vantorelProcessTimeMs?: () => number }).__vantorelProcessTimeMs;
  return typeof read === 'function' ? read() : undefined;
};

const usable = (ms: number | undefined): ms is number => typeof ms === 'number' && Number.isFinite(ms) && ms >= 0;

/** A meter from now on over the page process's processor time; 'unmeasured' where the host does not give it. */
export function processTimeMeter(readMs: ProcessTimeReader = hostProcessTime): RunningTimeMeter {
  const start = readMs();
  if (!usable(start)) return { read: () => 'unmeasured' };
  return {
    read: () => {
      const now = readMs();
      return usable(now) ? Math.max(0, now - start) : 'unmeasured';
    },
  };
}

/**
 * The part of a request's budget used: `wallMs` since the worker took the
 * request up, and `meter` (made once the wall clock passed
 * `RUNNING_TIME_AFTER_MS`, else absent) for the time since.
 */
export function budgetUsedMs(budgetMs: number, wallMs: number, meter: RunningTimeMeter | null | undefined): number {
  if (wallMs >= wallCeilingMs(budgetMs)) return Infinity;
  if (!meter || wallMs <= RUNNING_TIME_AFTER_MS) return wallMs;
  const ran = meter.read();
  if (ran === 'unmeasured') return wallMs;
  return RUNNING_TIME_AFTER_MS + Math.min(ran, wallMs - RUNNING_TIME_AFTER_MS);
}
