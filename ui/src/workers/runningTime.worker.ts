// The running-time probe: it always wants to run, reads the clock in a tight
// loop, and reports how long it got to run (see runningTime.ts). The page ends
// it when the request it measures ends.
import { PROBE_REPORT_EVERY_MS, RunningClock, type ProbeReport } from './runningTime';

interface ProbeScope {
  postMessage(message: ProbeReport): void;
}

const scope = self as unknown as ProbeScope;
const clock = new RunningClock(performance.now());
const turn = new MessageChannel();

/** The longest a burst runs on the wall clock, whatever the clock's steps. */
const LONGEST_BURST_MS = 200;

/** Runs until the next report is due, reports, and lets the worker's own tasks run. */
function burst(): void {
  const reportAt = clock.runningMs + PROBE_REPORT_EVERY_MS;
  const giveUpAt = performance.now() + LONGEST_BURST_MS;
  for (let now = performance.now(); clock.runningMs < reportAt && now < giveUpAt; now = performance.now()) clock.read(now);
  scope.postMessage({ runningMs: clock.runningMs });
  turn.port2.postMessage(null);
}
turn.port1.onmessage = burst;
burst();
