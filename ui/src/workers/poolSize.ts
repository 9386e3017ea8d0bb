// How many workers of a pool the page starts: one core is left to the page.

/** Up to `most` workers, one fewer than the machine's cores, and at least one. */
export function workerPoolSize(most: number): number {
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  return Math.max(1, Math.min(most, cores - 1));
}
