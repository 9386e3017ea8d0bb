// The page's requests for a release of the page process's memory.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RELEASE_DELAY_MS, releaseMemorySoon } from './memoryRelease';

type Page = { __vantorelReleaseMemory?: unknown; __vantorelMemoryReleases?: number };
const page = globalThis as unknown as Page;

describe('releaseMemorySoon', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    delete page.__vantorelReleaseMemory;
    delete page.__vantorelMemoryReleases;
  });

  it('makes one thorough release once the calls have stopped for a while, and counts it when it is done', () => {
    const calls: Array<[boolean, (() => void) | undefined]> = [];
    page.__vantorelReleaseMemory = (thorough: boolean, done?: () => void) => void calls.push([thorough, done]);
    // Twenty tabs closed one after another.
    for (let i = 0; i < 20; i++) {
      releaseMemorySoon();
      vi.advanceTimersByTime(RELEASE_DELAY_MS / 2);
    }
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(RELEASE_DELAY_MS / 2);
    expect(calls.map(([thorough]) => thorough)).toEqual([true]);
    expect(page.__vantorelMemoryReleases).toBeUndefined();
    calls[0][1]!();
    expect(page.__vantorelMemoryReleases).toBe(1);
    // A later close makes a release of its own.
    releaseMemorySoon();
    vi.advanceTimersByTime(RELEASE_DELAY_MS);
    expect(calls).toHaveLength(2);
  });

  it('keeps the compiled code after a load, unless a tab went in the same quiet time', () => {
    const kinds: boolean[] = [];
    page.__vantorelReleaseMemory = (thorough: boolean) => void kinds.push(thorough);
    releaseMemorySoon(false);
    vi.advanceTimersByTime(RELEASE_DELAY_MS);
    // a load ended, then a tab closed before the release
    releaseMemorySoon(false);
    releaseMemorySoon(true);
    vi.advanceTimersByTime(RELEASE_DELAY_MS);
    // a tab closed, then a load ended before the release
    releaseMemorySoon(true);
    releaseMemorySoon(false);
    vi.advanceTimersByTime(RELEASE_DELAY_MS);
    releaseMemorySoon(false);
    vi.advanceTimersByTime(RELEASE_DELAY_MS);
    expect(kinds).toEqual([false, true, true, false]);
  });

  it('does nothing without the page-process extension (a plain browser)', () => {
    releaseMemorySoon();
    expect(vi.getTimerCount()).toBe(0);
  });
});
