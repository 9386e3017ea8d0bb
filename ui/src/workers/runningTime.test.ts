// The running-time probe's account of its clock readings, the meter over a
// probe worker (its reports, a probe that cannot run or fails, and its end),
// and the part of a budget a request has used.
import { describe, expect, it } from 'vitest';
import { budgetUsedMs, probeMeter, RunningClock, type ProbeWorker, type RunningTimeMeter } from './runningTime';

describe('RunningClock', () => {
  it('sums the small steps between readings and leaves out the waits', () => {
    const cases: [string, number[], number][] = [
      ['a clock read in a tight loop, fine steps', [0, 0.01, 0.02, 0.5, 1.0, 1.2], 1.2],
      ['a coarse clock that steps a millisecond at a time', [0, 0, 1, 1, 1, 2, 3, 3], 3],
      ['waits of 3 and 24 ms between runs', [0, 1, 2, 5, 6, 30, 31], 4],
      ['a step that goes back is no time', [10, 11, 10.5, 11.5], 2],
    ];
    for (const [name, readings, ran] of cases) {
      const clock = new RunningClock(readings[0]);
      for (const now of readings.slice(1)) clock.read(now);
      expect(clock.runningMs, name).toBeCloseTo(ran, 9);
    }
  });
});

class FakeProbe implements ProbeWorker {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  terminated = false;
  terminate() {
    this.terminated = true;
  }
}

describe('probeMeter', () => {
  it('reads what its probe last reported, and ends the probe when stopped', () => {
    const probe = new FakeProbe();
    const meter = probeMeter(() => probe);
    expect(meter.read()).toBeNull();
    probe.onmessage?.({ data: { runningMs: 20 } });
    probe.onmessage?.({ data: { runningMs: 40.5 } });
    // not a report: kept out
    probe.onmessage?.({ data: { runningMs: 'x' } });
    probe.onmessage?.({ data: null });
    expect(meter.read()).toBe(40.5);
    meter.stop();
    expect(probe.terminated).toBe(true);
    expect(probe.onmessage).toBeNull();
  });

  it('is unmeasured where no probe can be made or the probe fails', () => {
    const failing = new FakeProbe();
    const cases: [string, () => ProbeWorker | null, (m: ReturnType<typeof probeMeter>) => void][] = [
      ['no workers here', () => null, () => {}],
      ['the worker is refused', () => { throw new Error('blocked'); }, () => {}],
      ['the probe fails after a report', () => failing, () => { failing.onmessage?.({ data: { runningMs: 20 } }); failing.onerror?.(new Event('error')); }],
    ];
    for (const [name, spawn, then] of cases) {
      const meter = probeMeter(spawn);
      then(meter);
      expect(meter.read(), name).toBe('unmeasured');
    }
    expect(failing.terminated).toBe(true);
  });
});

describe('budgetUsedMs', () => {
  const meter = (ran: number | null | 'unmeasured'): RunningTimeMeter => ({ read: () => ran, stop: () => {} });
  it('counts the wall clock for the first second, the running time after it, up to a ceiling on the wall clock', () => {
    // (budget, wall clock, meter, used)
    const cases: [number, number, RunningTimeMeter | null, number][] = [
      [6000, 800, null, 800],
      [6000, 800, meter(100), 800],
      [6000, 30_000, null, 30_000],
      [6000, 30_000, meter(2000), 3000],
      // a probe cannot say it ran longer than the wall clock since it was made
      [6000, 3000, meter(5000), 3000],
      [6000, 30_000, meter(null), 1000],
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
