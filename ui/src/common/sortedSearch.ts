// Searches in ascending lists of numbers (block starts, row starts).

/** The index of the last entry at or before `value`, or -1 when every entry is after it. */
export function lastAtOrBefore(sorted: readonly number[], value: number): number {
  let lo = 0;
  let hi = sorted.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (sorted[mid] <= value) lo = mid;
    else hi = mid - 1;
  }
  return hi >= 0 && sorted[lo] <= value ? lo : -1;
}
