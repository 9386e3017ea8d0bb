// How much time a worker thread gets to run. On a machine shared with other
// busy programs a worker's thread waits its turn, and a wall-clock budget then
// cuts a parse that would have finished. A probe worker that always wants to
// run gets the same share of the machine as any other worker of the page; it
// reads the clock in a tight loop, and every jump between two readings longer
// than `OFF_CPU_GAP_MS` is time it was made to wait. What is left is the time
// it ran, which is the time a worker got.

/** A jump of the clock longer than this, between two readings next to each other, is a wait. */
export const OFF_CPU_GAP_MS = 1.5;
/** How often the probe reports, in its own running time. */
export const PROBE_REPORT_EVERY_MS = 20;
/**
 * A request's budget counts the wall clock up to this, and the time a worker
 * got to run past it: short parses, nearly all of them, never start a probe.
 */
export const RUNNING_TIME_AFTER_MS = 1000;
/**
 * However starved the machine, a request ends when the wall clock passes this
 * many times its budget, or `MAX_STRETCHED_WALL_MS`, whichever comes first
 * (never before the budget itself): a probe that never reports holds nothing
 * up forever, and a pane waits no more than a few minutes for a text that a
 * quiet machine would not parse either.
 */
export const MAX_BUDGET_STRETCH = 20;
export const MAX_STRETCHED_WALL_MS = 180_000;

/** The longest a request with this budget may take on the wall clock. */
export function wallCeilingMs(budgetMs: number): number {
  return Math.max(budgetMs, Math.min(MAX_BUDGET_STRETCH * budgetMs, MAX_STRETCHED_WALL_MS));
}

/** The probe's account: fed each clock reading, it sums the steps that were no wait. */
export class RunningClock {
  #last: number;
  #running = 0;
  constructor(now: number) {
    this.#last = now;
  }
  /** Takes one reading of the clock. */
  read(now: number): void {
    const step = now - this.#last;
    if (step > 0 && step <= OFF_CPU_GAP_MS) this.#running += step;
    this.#last = now;
  }
  /** Milliseconds run since the first reading. */
  get runningMs(): number {
    return this.#running;
  }
}

/** What a probe says: the time it has run since it started. */
export interface ProbeReport {
  runningMs: number;
}

/** One measurement of the time a worker gets to run, for one request. */
export interface RunningTimeMeter {
  /**
   * Milliseconds a worker ran since the meter was made; null while its probe
   * has not reported yet; 'unmeasured' when no probe can run here (the wall
   * clock counts instead).
   */
  read(): number | null | 'unmeasured';
  /** Ends the measurement and its probe. */
  stop(): void;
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
  return RUNNING_TIME_AFTER_MS + Math.min(ran ?? 0, wallMs - RUNNING_TIME_AFTER_MS);
}

/** The part of a `Worker` the meter uses. */
export interface ProbeWorker {
  terminate(): void;
  onmessage: ((e: { data: unknown }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

/** A meter over a probe worker made by `spawn`; with no worker, or one that fails, it is 'unmeasured'. */
export function probeMeter(spawn: () => ProbeWorker | null): RunningTimeMeter {
  let probe: ProbeWorker | null = null;
  let ran: number | null = null;
  let unmeasured = false;
  const stop = () => {
    const w = probe;
    probe = null;
    if (!w) return;
    w.onmessage = null;
    w.onerror = null;
    try {
      w.terminate();
    } catch {
      /* already gone */
    }
  };
  try {
    probe = spawn();
  } catch {
    probe = null;
  }
  if (!probe) unmeasured = true;
  else {
    probe.onmessage = (e) => {
      const report = e.data as Partial<ProbeReport> | null;
      if (report && typeof report.runningMs === 'number' && Number.isFinite(report.runningMs)) ran = report.runningMs;
    };
    probe.onerror = () => {
      unmeasured = true;
      stop();
    };
  }
  return {
    read: () => (unmeasured ? 'unmeasured' : ran),
    stop,
  };
}

/** The page's probe worker, or null where workers cannot run. */
export function spawnRunningTimeProbe(): ProbeWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./runningTime.worker.ts', import.meta.url), { type: 'module' }) as unknown as ProbeWorker;
}
