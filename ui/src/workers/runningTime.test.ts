// The running-time probe's account of its clock readings, and the meter over a
// probe worker: its reports, a probe that cannot run or fails, and its end.
import { describe, expect, it } from 'vitest';
import { probeMeter, RunningClock, type ProbeWorker } from './runningTime';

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
