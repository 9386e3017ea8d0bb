// Idle callbacks where the page's engine has none (WebKitGTK). The code
// editor's background parser asks for idle time and, without it, falls back
// to a plain timer and then parses for up to 100 ms in one task: a long
// document then drops frames after every pause in typing. Here an idle
// callback runs in a task after the next painted frame (or after 100 ms
// without frames, as in a hidden window) with the rest of a frame as its
// deadline, so the parser works in its shortest slices between frames.
// Installed before the code editor's modules load (see LazySourceEditor):
// they look for the function once, as they load.
import { afterNextFrame } from '../nextFrame';

/** What a callback may take of the frame it runs after. */
export const IDLE_FRAME_MS = 16;

interface IdleWindow {
  requestIdleCallback?: (cb: (deadline: IdleDeadline) => void, opts?: { timeout?: number }) => number;
  cancelIdleCallback?: (id: number) => void;
}

/** Gives `target` idle callbacks unless it has its own; true when it had none. */
export function installIdleCallbacks(target: IdleWindow): boolean {
  if (typeof target.requestIdleCallback === 'function') return false;
  const waiting = new Map<number, () => void>();
  let next = 1;
  target.requestIdleCallback = (cb) => {
    const id = next++;
    waiting.set(
      id,
      afterNextFrame(() => {
        waiting.delete(id);
        const start = performance.now();
        cb({ didTimeout: false, timeRemaining: () => Math.max(0, IDLE_FRAME_MS - (performance.now() - start)) });
      }),
    );
    return id;
  };
  target.cancelIdleCallback = (id) => {
    waiting.get(id)?.();
    waiting.delete(id);
  };
  return true;
}

/** `installIdleCallbacks` on the page's window, where there is one. */
export function installPageIdleCallbacks(): void {
  if (typeof window !== 'undefined') installIdleCallbacks(window as unknown as IdleWindow);
}
