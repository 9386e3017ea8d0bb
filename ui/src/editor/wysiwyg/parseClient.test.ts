// The parse client's budget and fallbacks, with worker doubles whose timing
// the test controls; the worker's own answers are the real parse.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerParseRequest, parseMarkdownTree, type ParseRequest } from './markdownTree';
import {
  MAX_PARSE_BUDGET_MS,
  PARSE_BUDGET_MS,
  RENEW_AFTER_CHARS,
  RENEW_IDLE_MS,
  TreeParser,
  parseBudgetMs,
  type ParseWorker,
  type TreeOutcome,
} from './parseClient';

type Step = { answerAfterMs: number } | 'silent' | 'crash';

/** Loads after `loadMs` (or fails to load), then handles each request by the next step. */
class ScriptedWorker implements ParseWorker {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  terminated = false;
  posted: ParseRequest[] = [];
  constructor(
    private steps: Step[],
    loads = true,
  ) {
    setTimeout(() => (loads ? this.onmessage?.({ data: { ready: true } }) : this.onerror?.(new Event('error'))), 10);
  }
  postMessage(req: ParseRequest) {
    this.posted.push(req);
    const step = this.steps.shift() ?? 'silent';
    if (step === 'crash') setTimeout(() => this.onerror?.(new Event('error')), 20);
    else if (step !== 'silent') setTimeout(() => this.onmessage?.({ data: answerParseRequest(req) }), step.answerAfterMs);
  }
  terminate() {
    this.terminated = true;
  }
}

const BUDGET = 1000;

/** Takes `takesMs` over any text, and answers with the tree of a short one (a long text's parse is not the point). */
class SlowWorker extends ScriptedWorker {
  constructor(private takesMs: number) {
    super([]);
  }
  postMessage(req: ParseRequest) {
    this.posted.push(req);
    setTimeout(() => this.onmessage?.({ data: answerParseRequest({ id: req.id, text: 'x' }) }), this.takesMs);
  }
}

describe('TreeParser', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  async function run(parser: TreeParser, texts: string[]): Promise<TreeOutcome[]> {
    const all = Promise.all(texts.map((t) => parser.parse(t)));
    await vi.advanceTimersByTimeAsync(20 * BUDGET);
    return all;
  }

  it('answers each request by the worker’s reply, its budget, or the worker’s failure', async () => {
    const cases: { name: string; workers: (() => ScriptedWorker)[]; kinds: string[]; spawned: number }[] = [
      {
        name: 'replies within budget, one worker for all',
        workers: [() => new ScriptedWorker([{ answerAfterMs: 10 }, { answerAfterMs: 10 }])],
        kinds: ['tree', 'tree'],
        spawned: 1,
      },
      {
        // each budget runs from its own hand-over: together they take longer than one budget
        name: 'queued requests each get the whole budget',
        workers: [() => new ScriptedWorker([{ answerAfterMs: 0.8 * BUDGET }, { answerAfterMs: 0.8 * BUDGET }])],
        kinds: ['tree', 'tree'],
        spawned: 1,
      },
      {
        name: 'over budget: too complex, and the next request gets a fresh worker',
        workers: [() => new ScriptedWorker(['silent']), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        kinds: ['tooComplex:budget', 'tree'],
        spawned: 2,
      },
      {
        name: 'a worker that dies while parsing: too complex, then a fresh worker',
        workers: [() => new ScriptedWorker(['crash']), () => new ScriptedWorker([{ answerAfterMs: 10 }])],
        kinds: ['tooComplex:failed', 'tree'],
        spawned: 2,
      },
      {
        name: 'a worker that cannot load: unavailable, and no second try',
        workers: [() => new ScriptedWorker([], false)],
        kinds: ['unavailable', 'unavailable'],
        spawned: 1,
      },
    ];
    for (const c of cases) {
      const made: ScriptedWorker[] = [];
      const parser = new TreeParser(() => {
        const w = c.workers[made.length]?.() ?? null;
        if (w) made.push(w);
        return w;
      }, BUDGET);
      const out = await run(parser, ['# a\n', '*b*\n']);
      expect(
        out.map((o) => (o.kind === 'tooComplex' ? `tooComplex:${o.reason}` : o.kind)),
        c.name,
      ).toEqual(c.kinds);
      expect(made.length, c.name).toBe(c.spawned);
      // every worker but the last one in use was ended
      for (const w of made.slice(0, -1)) expect(w.terminated, c.name).toBe(true);
      const trees = out.flatMap((o, i) => (o.kind === 'tree' ? [[o.tree, i] as const] : []));
      for (const [tree, i] of trees) expect(tree, c.name).toEqual(parseMarkdownTree(['# a\n', '*b*\n'][i]));
    }
  });

  it('gives a text of more lines a longer budget, up to a limit; a long line keeps the fixed one', async () => {
    const lines = (n: number) => 'x\n'.repeat(n - 1) + 'x';
    // (text, how long the worker takes, what comes back)
    const cases: [string, string, number, TreeOutcome['kind']][] = [
      ['one short line', 'x', PARSE_BUDGET_MS - 100, 'tree'],
      ['one short line', 'x', PARSE_BUDGET_MS + 500, 'tooComplex'],
      ['one long line', '['.repeat(300_000), PARSE_BUDGET_MS + 500, 'tooComplex'],
      ['6,000 lines', lines(6000), parseBudgetMs(lines(6000)) - 100, 'tree'],
      ['6,000 lines', lines(6000), parseBudgetMs(lines(6000)) + 100, 'tooComplex'],
      // an ordinary table of 10,000 rows in the worker on a heavily loaded machine
      ['10,000 lines at 5 ms a line', lines(10_000), 10_000 * 5, 'tree'],
      ['a million lines', lines(1_000_000), MAX_PARSE_BUDGET_MS - 100, 'tree'],
      ['a million lines', lines(1_000_000), MAX_PARSE_BUDGET_MS + 100, 'tooComplex'],
    ];
    expect(parseBudgetMs(lines(6000))).toBeGreaterThan(PARSE_BUDGET_MS + 10_000);
    expect(parseBudgetMs(lines(6000))).toBeLessThan(MAX_PARSE_BUDGET_MS);
    for (const [name, text, takes, kind] of cases) {
      const parser = new TreeParser(() => new SlowWorker(takes));
      const done = parser.parse(text);
      await vi.advanceTimersByTimeAsync(MAX_PARSE_BUDGET_MS * 2);
      expect((await done).kind, `${name} taking ${takes} ms`).toBe(kind);
    }
  });

  it('is unavailable where no worker can be made', async () => {
    for (const spawn of [() => null, () => { throw new Error('blocked'); }]) {
      const parser = new TreeParser(spawn, BUDGET);
      expect(await run(parser, ['x'])).toEqual([{ kind: 'unavailable' }]);
    }
  });

  it('ignores a late reply of an ended worker', async () => {
    const slow = new ScriptedWorker([{ answerAfterMs: 3 * BUDGET }]);
    const next = new ScriptedWorker([{ answerAfterMs: 10 }]);
    const queue = [slow, next];
    const parser = new TreeParser(() => queue.shift() ?? null, BUDGET);
    const out = await run(parser, ['one\n', 'two\n']);
    expect(out[0]).toEqual({ kind: 'tooComplex', reason: 'budget' });
    expect(out[1]).toEqual({ kind: 'tree', tree: parseMarkdownTree('two\n') });
    expect(slow.terminated).toBe(true);
  });

  it('drops a request whose caller gave up, and ends the worker busy with it', async () => {
    const made: ScriptedWorker[] = [];
    const parser = new TreeParser(() => {
      const w = new ScriptedWorker(made.length === 0 ? ['silent'] : [{ answerAfterMs: 10 }]);
      made.push(w);
      return w;
    }, BUDGET);
    const busy = new AbortController();
    const queued = new AbortController();
    const first = parser.parse('hostile\n', busy.signal);
    const second = parser.parse('dropped\n', queued.signal);
    const third = parser.parse('wanted\n');
    queued.abort();
    await vi.advanceTimersByTimeAsync(100);
    busy.abort();
    await vi.advanceTimersByTimeAsync(100);
    // the wanted document did not wait for the budget of the abandoned one
    expect(await first).toEqual({ kind: 'cancelled' });
    expect(await second).toEqual({ kind: 'cancelled' });
    expect(await third).toEqual({ kind: 'tree', tree: parseMarkdownTree('wanted\n') });
    expect(made.length).toBe(2);
    expect(made[0].terminated).toBe(true);
    expect(made[1].posted.map((r) => r.text)).toEqual(['wanted\n']);
  });

  describe('renewing the worker after large texts', () => {
    const big = 'x'.repeat(RENEW_AFTER_CHARS);
    function counted(takesMs = 10) {
      const made: SlowWorker[] = [];
      const parser = new TreeParser(() => {
        const w = new SlowWorker(takesMs);
        made.push(w);
        return w;
      }, BUDGET);
      return { parser, made };
    }

    it('renews it once idle after large texts, never after small ones', async () => {
      const half = RENEW_AFTER_CHARS / 2;
      const cases: { name: string; texts: string[]; renewed: boolean }[] = [
        { name: 'one large text', texts: [big], renewed: true },
        { name: 'pieces that add up to a large text', texts: [big.slice(0, half), big.slice(half)], renewed: true },
        { name: 'small texts', texts: ['# a\n', 'b\n', big.slice(0, half)], renewed: false },
      ];
      for (const c of cases) {
        const { parser, made } = counted();
        const out = Promise.all(c.texts.map((t) => parser.parse(t)));
        await vi.advanceTimersByTimeAsync(100);
        expect((await out).map((o) => o.kind), c.name).toEqual(c.texts.map(() => 'tree'));
        // not before the idle time is over
        await vi.advanceTimersByTimeAsync(RENEW_IDLE_MS - 200);
        expect(made.length, c.name).toBe(1);
        await vi.advanceTimersByTimeAsync(200);
        expect(made.length, c.name).toBe(c.renewed ? 2 : 1);
        expect(made[0].terminated, c.name).toBe(c.renewed);
        // the fresh worker (started ahead) takes the next text; it is not renewed again by itself
        const next = parser.parse('y\n');
        await vi.advanceTimersByTimeAsync(RENEW_IDLE_MS * 3);
        expect((await next).kind, c.name).toBe('tree');
        expect(made.at(-1)!.posted.map((r) => r.text), c.name).toEqual(c.renewed ? ['y\n'] : [...c.texts, 'y\n']);
        expect(made.length, c.name).toBe(c.renewed ? 2 : 1);
        expect(made.at(-1)!.terminated, c.name).toBe(false);
      }
    });

    it('waits while requests come, and never ends a worker busy with one', async () => {
      const { parser, made } = counted(800);
      const first = parser.parse(big);
      // the reply comes 800 ms after the hand-over
      await vi.advanceTimersByTimeAsync(800);
      expect((await first).kind).toBe('tree');
      await vi.advanceTimersByTimeAsync(RENEW_IDLE_MS - 100);
      // a request just before the idle time was over: the worker is busy with it past that moment
      const second = parser.parse('y\n');
      await vi.advanceTimersByTimeAsync(500);
      expect(made.length).toBe(1);
      expect(made[0].terminated).toBe(false);
      // its reply, 800 ms after its hand-over
      await vi.advanceTimersByTimeAsync(300);
      expect(await second).toEqual({ kind: 'tree', tree: parseMarkdownTree('x') });
      // idle again after the last reply: renewed then
      await vi.advanceTimersByTimeAsync(RENEW_IDLE_MS - 100);
      expect(made.length).toBe(1);
      await vi.advanceTimersByTimeAsync(200);
      expect(made.length).toBe(2);
      expect(made[0].terminated).toBe(true);
      expect(made[0].posted.map((r) => r.text)).toEqual([big, 'y\n']);
    });

    it('never starts a worker again once closed', async () => {
      const { parser, made } = counted();
      const done = parser.parse(big);
      await vi.advanceTimersByTimeAsync(100);
      expect((await done).kind).toBe('tree');
      parser.close();
      await vi.advanceTimersByTimeAsync(RENEW_IDLE_MS * 3);
      expect(made.length).toBe(1);
      expect(made[0].terminated).toBe(true);
    });

    it('starts counting afresh after a worker went over budget', async () => {
      let n = 0;
      const made: ScriptedWorker[] = [];
      const parser = new TreeParser(() => {
        // the first worker parses the large text, then hangs on the next one
        const w = new ScriptedWorker(n++ === 0 ? [{ answerAfterMs: 10 }, 'silent'] : [{ answerAfterMs: 10 }]);
        made.push(w);
        return w;
      }, BUDGET);
      const out = await Promise.all([parser.parse(big), parser.parse('hangs\n'), parser.parse('z\n'), vi.advanceTimersByTimeAsync(2 * BUDGET)]);
      expect(out.slice(0, 3).map((o) => (o as TreeOutcome).kind)).toEqual(['tree', 'tooComplex', 'tree']);
      expect(made.length).toBe(2);
      await vi.advanceTimersByTimeAsync(RENEW_IDLE_MS * 3);
      // the worker made after the budget ran out has parsed a small text only
      expect(made.length).toBe(2);
      expect(made[1].terminated).toBe(false);
    });
  });
});
