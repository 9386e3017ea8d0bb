// mulberry32: a small seeded generator, so every run of a test makes the same
// cases.
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface SeededDraws {
  /** A whole number from 0 to n - 1. */
  int(n: number): number;
  pick<T>(xs: readonly T[]): T;
}

/** Whole numbers and picks from a list, drawn from one seeded generator. */
export function seededDraws(seed: number): SeededDraws {
  const next = seededRandom(seed);
  const int = (n: number) => Math.floor(next() * n);
  return { int, pick: <T,>(xs: readonly T[]) => xs[int(xs.length)] };
}
