// The budgeted worker client with worker doubles whose timing the test
// controls: replies, the budget, failures while loading and after, requests
// the worker would not take, cancelling, the broken state, and a budget that
// counts the time a worker got to run on a starved machine.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BudgetedWorker, startedMessage, type BudgetedOutcome, type BudgetedWorkerOptions, type BudgetWorker } from './budgetedWorker';
import { MAX_BUDGET_STRETCH, RUNNING_TIME_AFTER_MS, type RunningTimeMeter } from './runningTime';

interface Request {
  id: number;
  text: string;
}
interface Reply {
  id: number;
  upper: string;
}

type Step = { answerAfterMs: number } | 'silent' | 'crash' | 'refuse';

/** Loads after `loadMs` (or fails to load then), then handles each request by the next step. */
class ScriptedWorker implements BudgetWorker<Request> {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  terminated = false;
  posted: Request[] = [];
  /** What the worker does once it has loaded (it takes requests before that, as a real one does). */
  #queued: (() => void)[] | null = [];
  constructor(
    private steps: Step[],
    { loadMs = 10, loads = true }: { loadMs?: number; loads?: boolean } = {},
  ) {
    setTimeout(() => {
      if (!loads) return this.onerror?.(new Event('error'));
      this.onmessage?.({ data: { ready: true } });
      const queued = this.#queued ?? [];
      this.#queued = null;
      for (const work of queued) work();
    }, loadMs);
  }
  postMessage(req: Request) {
    const step = this.steps.shift() ?? 'silent';
    if (step === 'refuse') throw new DOMException('could not be cloned', 'DataCloneError');
    this.posted.push(req);
    const work = () => {
      if (step === 'crash') setTimeout(() => this.onerror?.(new Event('error')), 20);
      else if (step !== 'silent') setTimeout(() => this.onmessage?.({ data: { id: req.id, upper: req.text.toUpperCase() } }), step.answerAfterMs);
    };
    if (this.#queued) this.#queued.push(work);
    else work();
  }
  terminate() {
    this.terminated = true;
  }
}

const BUDGET = 1000;
const WARNING = '线程无法启动';

/** A client over the given workers in turn (null once they run out), with the workers it made. */
function clientOf(workers: (() => ScriptedWorker)[], options: Partial<BudgetedWorkerOptions> = {}) {
  const made: ScriptedWorker[] = [];
  const client = new BudgetedWorker<Request, Reply>(
    () => {
      const w = workers[made.length]?.() ?? null;
      if (w) made.push(w);
      return w;
    },
    { budgetMs: BUDGET, unavailableWarning: WARNING, ...options },
  );
  return { client, made };
}

const short = (o: BudgetedOutcome<Reply> | null) => (o === null ? 'null' : o.kind === 'reply' ? `reply:${o.reply.upper}` : o.kind);

describe('BudgetedWorker', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.useFakeTimers();
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    warn.mockRestore();
  });

  /** Runs the texts one after the other, each to its end. */
  async function runAll(client: BudgetedWorker<Request, Reply>, texts: string[]): Promise<string[]> {
    const out: string[] = [];
    for (const text of texts) {
      const run = client.run({ text });
      if (run) await vi.advanceTimersByTimeAsync(3 * BUDGET);
      out.push(short(run && (await run)));
    }
    return out;
  }

  it('ends each request by the reply, the budget, or the worker’s failure', async () => {
    const cases: {
      name: string;
      workers: (() => ScriptedWorker)[];
      options?: Partial<BudgetedWorkerOptions>;
      out: string[];
      spawned: number;
      broken: boolean;
      warned: boolean;
    }[] = [
      {
        name: 'replies within budget, one worker for all',
        workers: [() => new ScriptedWorker([{ answerAfterMs: 10 }, { answerAfterMs: 0.9 * BUDGET }])],
        out: ['reply:A', 'reply:B'],
        spawned: 1,
        broken: false,
        warned: false,
      },
      {
        name: 'over budget: the worker ends, the next request gets a fresh one',
        workers: [() => new ScriptedWorker(['silent']), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        out: ['overBudget', 'reply:B'],
        spawned: 2,
        broken: false,
        warned: false,
      },
      {
        name: 'still loading when the budget runs out: over budget, by default',
        workers: [() => new ScriptedWorker([{ answerAfterMs: 10 }], { loadMs: 2 * BUDGET }), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        out: ['overBudget', 'reply:B'],
        spawned: 2,
        broken: false,
        warned: false,
      },
      {
        name: 'still loading when the budget runs out: unavailable where asked, and no second try',
        workers: [() => new ScriptedWorker([{ answerAfterMs: 10 }], { loadMs: 2 * BUDGET }), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        options: { loadingPastBudgetIsUnavailable: true },
        out: ['unavailable', 'null'],
        spawned: 1,
        broken: true,
        warned: true,
      },
      {
        name: 'loaded before the budget ran out: over budget even where loading past it is unavailable',
        workers: [() => new ScriptedWorker(['silent']), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        options: { loadingPastBudgetIsUnavailable: true },
        out: ['overBudget', 'reply:B'],
        spawned: 2,
        broken: false,
        warned: false,
      },
      {
        name: 'a worker that dies while working: failed, then a fresh worker',
        workers: [() => new ScriptedWorker(['crash']), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        out: ['failed', 'reply:B'],
        spawned: 2,
        broken: false,
        warned: false,
      },
      {
        name: 'a worker that cannot load: unavailable, and no second try',
        workers: [() => new ScriptedWorker([], { loads: false }), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        out: ['unavailable', 'null'],
        spawned: 1,
        broken: true,
        warned: true,
      },
      {
        name: 'a request the worker would not take: failed, by default, then a fresh worker',
        workers: [() => new ScriptedWorker(['refuse']), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        out: ['failed', 'reply:B'],
        spawned: 2,
        broken: false,
        warned: false,
      },
      {
        name: 'a request the worker would not take: unavailable where asked, quietly',
        workers: [() => new ScriptedWorker(['refuse']), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        options: { unpostableIsUnavailable: true },
        out: ['unavailable', 'null'],
        spawned: 1,
        broken: true,
        warned: false,
      },
    ];
    for (const c of cases) {
      warn.mockClear();
      const { client, made } = clientOf(c.workers, c.options);
      expect(await runAll(client, ['a', 'b']), c.name).toEqual(c.out);
      expect(made.length, c.name).toBe(c.spawned);
      expect(client.broken, c.name).toBe(c.broken);
      expect(client.busy, c.name).toBe(false);
      expect(warn.mock.calls, c.name).toEqual(c.warned ? [[WARNING]] : []);
      // every worker but the last one in use was ended, and a broken client keeps none
      for (const w of made.slice(0, c.broken ? undefined : -1)) expect(w.terminated, c.name).toBe(true);
      // each request goes out with its own id
      const ids = made.flatMap((w) => w.posted.map((r) => r.id));
      expect(new Set(ids).size, c.name).toBe(ids.length);
    }
  });

  it('is broken, quietly, where no worker can be made', async () => {
    for (const spawn of [() => null, () => { throw new Error('blocked'); }]) {
      const client = new BudgetedWorker<Request, Reply>(spawn, { budgetMs: BUDGET, unavailableWarning: WARNING });
      expect(client.run({ text: 'x' })).toBeNull();
      expect(client.broken).toBe(true);
      client.warmUp();
      expect(client.run({ text: 'y' })).toBeNull();
    }
    expect(warn).not.toHaveBeenCalled();
  });

  it('warms up one worker that the first request then uses', async () => {
    const { client, made } = clientOf([() => new ScriptedWorker([{ answerAfterMs: 10 }]), () => new ScriptedWorker([])]);
    client.warmUp();
    client.warmUp();
    expect(made.length).toBe(1);
    expect(await runAll(client, ['warm'])).toEqual(['reply:WARM']);
    expect(made.length).toBe(1);
    expect(made[0].posted).toEqual([{ id: 1, text: 'warm' }]);
  });

  it('renews an idle worker with a fresh one, and leaves a busy one or none alone', async () => {
    const { client, made } = clientOf([
      () => new ScriptedWorker([{ answerAfterMs: 200 }, { answerAfterMs: 10 }]),
      () => new ScriptedWorker([{ answerAfterMs: 10 }]),
    ]);
    // no worker yet: nothing to renew, and none is made
    client.renew();
    expect(made.length).toBe(0);
    const busy = client.run({ text: 'busy' })!;
    await vi.advanceTimersByTimeAsync(100);
    client.renew();
    expect(made.length).toBe(1);
    expect(made[0].terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(short(await busy)).toBe('reply:BUSY');
    client.renew();
    expect(made.length).toBe(2);
    expect(made[0].terminated).toBe(true);
    // the fresh worker takes the next request, the old one nothing more
    expect(await runAll(client, ['next'])).toEqual(['reply:NEXT']);
    expect(made[1].posted.map((r) => r.text)).toEqual(['next']);
    expect(made[0].posted.map((r) => r.text)).toEqual(['busy']);
  });

  it('a newer request, cancel() and an aborted signal each cancel the waiting request and end its worker', async () => {
    const { client, made } = clientOf([
      () => new ScriptedWorker(['silent']),
      () => new ScriptedWorker(['silent']),
      () => new ScriptedWorker(['silent']),
      () => new ScriptedWorker([{ answerAfterMs: 10 }]),
    ]);
    const stuck = client.run({ text: 'stuck' })!;
    await vi.advanceTimersByTimeAsync(100);
    const dropped = client.run({ text: 'dropped' })!;
    expect(made[0].terminated).toBe(true);
    expect(client.busy).toBe(true);
    client.cancel();
    expect(made[1].terminated).toBe(true);
    expect(client.busy).toBe(false);
    const abort = new AbortController();
    const aborted = client.run({ text: 'aborted' }, abort.signal)!;
    await vi.advanceTimersByTimeAsync(100);
    abort.abort();
    expect(made[2].terminated).toBe(true);
    const wanted = client.run({ text: 'wanted' })!;
    await vi.advanceTimersByTimeAsync(100);
    expect((await Promise.all([stuck, dropped, aborted, wanted])).map(short)).toEqual(['cancelled', 'cancelled', 'cancelled', 'reply:WANTED']);
    expect(made[3].posted.map((r) => r.text)).toEqual(['wanted']);
    // cancelling with nothing waiting only ends the worker
    client.cancel();
    expect(made[3].terminated).toBe(true);
    expect(client.broken).toBe(false);
  });

  it('ignores a late reply of an ended worker and a reply to another request', async () => {
    const slow = new ScriptedWorker([{ answerAfterMs: 1.5 * BUDGET }]);
    const next = new ScriptedWorker(['silent']);
    const queue = [slow, next];
    const client = new BudgetedWorker<Request, Reply>(() => queue.shift() ?? null, { budgetMs: BUDGET, unavailableWarning: WARNING });
    const first = client.run({ text: 'one' })!;
    await vi.advanceTimersByTimeAsync(BUDGET);
    expect(short(await first)).toBe('overBudget');
    const second = client.run({ text: 'two' })!;
    await vi.advanceTimersByTimeAsync(100);
    next.onmessage?.({ data: { id: next.posted[0].id + 1, upper: 'OTHER' } });
    await vi.advanceTimersByTimeAsync(BUDGET); // the ended worker's reply comes meanwhile
    expect(short(await second)).toBe('overBudget');
    expect(slow.terminated).toBe(true);
  });
});

/**
 * Talks to the page through a real message port, as a worker does: what it
 * posts is queued for the page and read only when the page's thread is free.
 * Each step says when (worker time after the hand-over) it takes the request
 * up, and when it answers (never, for `null`).
 */
class PortWorker implements BudgetWorker<Request> {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  terminated = false;
  readonly #channel = new MessageChannel();
  constructor(private steps: { startsAfterMs: number; answersAfterMs: number | null }[]) {
    this.#channel.port1.onmessage = (e) => this.onmessage?.({ data: e.data });
    this.#channel.port2.postMessage({ ready: true });
  }
  postMessage(req: Request) {
    const step = this.steps.shift()!;
    setTimeout(() => {
      this.#channel.port2.postMessage(startedMessage(req.id));
      if (step.answersAfterMs === null) return;
      setTimeout(() => this.#channel.port2.postMessage({ id: req.id, upper: req.text.toUpperCase() }), step.answersAfterMs);
    }, step.startsAfterMs);
  }
  terminate() {
    this.terminated = true;
    this.#channel.port1.close();
  }
}

describe('BudgetedWorker’s budget is the worker’s own time', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A client over one port worker, loaded. */
  async function loaded(steps: ConstructorParameters<typeof PortWorker>[0]) {
    const worker = new PortWorker(steps);
    const client = new BudgetedWorker<Request, Reply>(() => worker, { budgetMs: BUDGET, unavailableWarning: WARNING });
    client.warmUp();
    // the worker's "ready" is read
    await new Promise<void>((resolve) => {
      const turn = new MessageChannel();
      turn.port1.onmessage = () => {
        turn.port1.close();
        resolve();
      };
      turn.port2.postMessage(null);
    });
    return { worker, client };
  }

  it('takes a reply that came in time while the page was held past the budget', async () => {
    // (how long the page is held after the hand-over, in budgets; when the worker answers)
    const cases: [number, number][] = [
      [1.5, 10],
      [3, 0.9 * BUDGET],
      [10, 0.5 * BUDGET],
    ];
    for (const [heldBudgets, answersAfterMs] of cases) {
      const { worker, client } = await loaded([{ startsAfterMs: 5, answersAfterMs }]);
      const run = client.run({ text: 'held' })!;
      // The page's thread is busy: time passes, the worker's messages queue up unread.
      vi.advanceTimersByTime(heldBudgets * BUDGET);
      expect(short(await run), `held ${heldBudgets} budgets, answered after ${answersAfterMs} ms`).toBe('reply:HELD');
      expect(worker.terminated).toBe(false);
    }
  });

  it('counts from when the worker took the request up, and gives up once that is over budget', async () => {
    // (when the worker takes it up, when it answers after that, the outcome, and when it came: in budgets after the hand-over)
    const cases: [number, number | null, string, number][] = [
      [0.5, 0.9 * BUDGET, 'reply:LATE', 1.4],
      [0.5, null, 'overBudget', 1.5],
      [0, null, 'overBudget', 1],
      [0.5, 1.2 * BUDGET, 'overBudget', 1.5],
    ];
    for (const [startsAt, answersAfterMs, outcome, at] of cases) {
      const name = `started at ${startsAt}, answering after ${answersAfterMs}`;
      const { worker, client } = await loaded([{ startsAfterMs: startsAt * BUDGET, answersAfterMs }]);
      let ended: string | null = null;
      const startedAt = Date.now();
      void client.run({ text: 'late' })!.then((o) => {
        ended = short(o);
      });
      // Time passes in small steps with the page free between them.
      while (ended === null && Date.now() - startedAt < 3 * BUDGET) await vi.advanceTimersByTimeAsync(BUDGET / 20);
      expect(ended, name).toBe(outcome);
      // within a step or two of the expected moment (the check after the timer is one more task)
      expect(Math.abs((Date.now() - startedAt) / BUDGET - at), name).toBeLessThanOrEqual(0.11);
      expect(worker.terminated, name).toBe(outcome !== 'reply:LATE');
    }
  });
});

describe('BudgetedWorker’s budget counts the time a worker got to run', () => {
  const LONG = 5000;
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** Meters that say the page ran `pace` of the wall clock since each was made (or 'unmeasured'), and when each was made. */
  function metersAt(pace: number | 'unmeasured') {
    const made: { at: number }[] = [];
    const make = (): RunningTimeMeter => {
      const m = { at: Date.now() };
      made.push(m);
      return { read: () => (typeof pace === 'number' ? pace * (Date.now() - m.at) : pace) };
    };
    return { make, made };
  }

  it('gives a worker that makes its way slowly its time, and ends one that runs and never answers', async () => {
    // (the share of the wall clock the worker runs, when it answers, the outcome, when it came in seconds; when it loaded)
    const cases: [number | 'unmeasured', number | null, string, number, number?][] = [
      // a starved machine: a tenth of the wall clock; the reply at 20 s comes at a used 2.9 s
      [0.1, 20_000, 'reply:A', 20],
      // still starved, and the worker never answers: 1 s, then 4 s of running time at a tenth
      [0.1, null, 'overBudget', 41],
      // a quiet machine: the wall clock and the running time are one
      [1, null, 'overBudget', 5],
      [1, 6000, 'overBudget', 5],
      [1, 4500, 'reply:A', 4.5],
      // a worker slow to load: its loading counts the same way
      [1, 500, 'reply:A', 3.5, 3000],
      [0.1, 500, 'reply:A', 20.5, 20_000],
      [0.1, null, 'overBudget', 41, 20_000],
      // no processor time to read here: the wall clock counts
      ['unmeasured', 6000, 'overBudget', 5],
      // a page that gets no processor time at all: at most twenty budgets on the wall clock
      [0, null, 'overBudget', (MAX_BUDGET_STRETCH * LONG) / 1000],
    ];
    for (const [pace, answersAfterMs, outcome, atSeconds, loadMs = 0] of cases) {
      const name = `pace ${pace}, answering after ${answersAfterMs}, loaded after ${loadMs}`;
      const meters = metersAt(pace);
      const worker = new ScriptedWorker([answersAfterMs === null ? 'silent' : { answerAfterMs: answersAfterMs }], { loadMs });
      const client = new BudgetedWorker<Request, Reply>(() => worker, {
        budgetMs: LONG,
        unavailableWarning: WARNING,
        loadingPastBudgetIsUnavailable: true,
        runningTime: meters.make,
      });
      let ended: string | null = null;
      const startedAt = Date.now();
      void client.run({ text: 'a' })!.then((o) => {
        ended = short(o);
      });
      while (ended === null && Date.now() - startedAt < 200_000) await vi.advanceTimersByTimeAsync(100);
      expect(ended, name).toBe(outcome);
      expect(Math.abs((Date.now() - startedAt) / 1000 - atSeconds), name).toBeLessThanOrEqual(0.2);
      expect(worker.terminated, name).toBe(outcome === 'overBudget');
      // one meter, made once the first second had passed
      expect(meters.made.length, name).toBe(1);
      expect(meters.made[0].at - startedAt, name).toBeGreaterThan(RUNNING_TIME_AFTER_MS);
      expect(meters.made[0].at - startedAt, name).toBeLessThanOrEqual(RUNNING_TIME_AFTER_MS + 100);
    }
  });

  it('makes no meter for a request answered within its first second', async () => {
    const meters = metersAt(1);
    const worker = new ScriptedWorker([{ answerAfterMs: 900 }], { loadMs: 0 });
    const client = new BudgetedWorker<Request, Reply>(() => worker, { budgetMs: LONG, unavailableWarning: WARNING, runningTime: meters.make });
    const run = client.run({ text: 'quick' })!;
    await vi.advanceTimersByTimeAsync(2000);
    expect(short(await run)).toBe('reply:QUICK');
    expect(meters.made).toEqual([]);
  });
});
