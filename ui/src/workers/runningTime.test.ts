// The meter over the page process's processor time (its readings, a host
// that does not give it) and the part of a budget a request has used.
import { describe, expect, it } from 'vitest';
import { budgetUsedMs, processTimeMeter, type RunningTimeMeter } from './runningTime';

describe('processTimeMeter', () => {
  it('reads the processor time since it was made, and is unmeasured where the host does not give it', () => {
    // (the host's readings in turn, what the meter reads after its first)
    const cases: [string, (number | undefined)[], (number | 'unmeasured')[]][] = [
      ['readings that grow', [1000, 1000, 1250.5, 4000], [0, 250.5, 3000]],
      ['no function from the host', [undefined, undefined], ['unmeasured']],
      ['a reading that is no time', [Number.NaN, 5], ['unmeasured']],
      ['the host stops answering', [10, 20, undefined], [10, 'unmeasured']],
      ['a reading that goes back is no time', [50, 40], [0]],
    ];
    for (const [name, readings, expected] of cases) {
      const queue = [...readings];
      const meter = processTimeMeter(() => queue.shift());
      expect(expected.map(() => meter.read()), name).toEqual(expected);
    }
  });

  it("reads the page's own function when none is given", () => {
    const g = globalThis as { __vantorelProcessTimeMs?: () => number };
    let now = 7;
    g.__vantorelProcessTimeMs = () => now;
    try {
      const meter = processTimeMeter();
      now = 19;
      expect(meter.read()).toBe(12);
    } finally {
      delete g.__vantorelProcessTimeMs;
    }
    expect(processTimeMeter().read()).toBe('unmeasured');
  });
});

describe('budgetUsedMs', () => {
  const meter = (ran: number | 'unmeasured'): RunningTimeMeter => ({ read: () => ran });
  it('counts the wall clock for the first second, the running time after it, up to a ceiling on the wall clock', () => {
    // (budget, wall clock, meter, used)
    const cases: [number, number, RunningTimeMeter | null, number][] = [
      [6000, 800, null, 800],
      [6000, 800, meter(100), 800],
      [6000, 30_000, null, 30_000],
      [6000, 30_000, meter(2000), 3000],
      // the page's threads together may run longer than the wall clock: the wall clock is the most
      [6000, 3000, meter(5000), 3000],
      [6000, 30_000, meter('unmeasured'), 30_000],
      // twenty budgets on the wall clock at most
      [6000, 119_000, meter(1000), 2000],
      [6000, 120_000, meter(1000), Infinity],
      // and three minutes, but never less than the budget itself
      [30_000, 179_000, meter(1000), 2000],
      [30_000, 180_000, meter(1000), Infinity],
      [200_000, 199_000, meter(1000), 2000],
      [200_000, 200_000, meter(1000), Infinity],
    ];
    for (const [budget, wall, m, used] of cases) expect(budgetUsedMs(budget, wall, m), `${budget} ${wall} ${m?.read()}`).toBe(used);
  });
});
