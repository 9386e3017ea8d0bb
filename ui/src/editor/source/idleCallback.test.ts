// @vitest-environment jsdom
// Idle callbacks where the engine has none: after a painted frame, with a
// deadline inside that frame, cancellable, and never over the engine's own.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { IDLE_FRAME_MS, installIdleCallbacks } from './idleCallback';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('installIdleCallbacks', () => {
  it('runs a callback in a task after the next frame with what is left of a frame, and cancels one', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'performance'] });
    const target: Parameters<typeof installIdleCallbacks>[0] = {};
    expect(installIdleCallbacks(target)).toBe(true);
    const seen: number[] = [];
    target.requestIdleCallback!((d) => {
      seen.push(d.timeRemaining());
      vi.advanceTimersByTime(10);
      seen.push(d.timeRemaining());
      vi.advanceTimersByTime(10);
      seen.push(d.timeRemaining());
    });
    const cancelled = vi.fn();
    target.cancelIdleCallback!(target.requestIdleCallback!(cancelled));
    expect(seen).toEqual([]);
    // A frame, then the task after it.
    vi.advanceTimersToNextFrame();
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([IDLE_FRAME_MS, IDLE_FRAME_MS - 10, 0]);
    vi.advanceTimersByTime(1000);
    expect(cancelled).not.toHaveBeenCalled();
  });

  it('runs without frames after a while (a hidden window), and leaves an engine its own', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    vi.stubGlobal('requestAnimationFrame', undefined);
    const target: Parameters<typeof installIdleCallbacks>[0] = {};
    installIdleCallbacks(target);
    const cb = vi.fn();
    target.requestIdleCallback!(cb);
    vi.advanceTimersByTime(99);
    expect(cb).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(cb).not.toHaveBeenCalled();
    // The fallback's own task (one more tick under these timers).
    vi.advanceTimersByTime(1);
    expect(cb).toHaveBeenCalledTimes(1);

    const own = () => 7;
    const engine = { requestIdleCallback: own };
    expect(installIdleCallbacks(engine)).toBe(false);
    expect(engine.requestIdleCallback).toBe(own);
  });
});
