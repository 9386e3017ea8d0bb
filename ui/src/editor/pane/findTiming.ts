// Timing marks of the steps of a search, for the find benchmark to read from
// the page: each step keeps only its latest measure, so nothing piles up.
export function timed<T>(name: string, run: () => T): T {
  const start = performance.now();
  try {
    return run();
  } finally {
    markSince(name, start);
  }
}

/** Records the step `name` as having run from `start` (a `performance.now()` time) until now. */
export function markSince(name: string, start: number): void {
  try {
    performance.clearMeasures(name);
    performance.measure(name, { start, end: performance.now() });
  } catch {
    /* no user timing here */
  }
}
