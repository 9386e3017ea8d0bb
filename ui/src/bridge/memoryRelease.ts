// Asks the page process to give back memory the page no longer uses, through
// the function our page-process extension gives our own page (absent in a
// plain browser, where this does nothing). An idle page never makes the
// engine collect: the editors, trees and texts of closed tabs would otherwise
// stay in the process as garbage.
//
// Calls close together (twenty tabs closed one after another) make one
// release, `RELEASE_DELAY_MS` after the last of them: the release stops the
// page for as long as a full collection takes, once.

/** The quiet time after the last call before the release runs. */
export const RELEASE_DELAY_MS = 1500;

/** The extension's function: `thorough` also drops the engine's caches and compiled code and collects the workers. */
type ReleaseFunction = (thorough: boolean, done?: () => void) => void;

function releaseFunction(): ReleaseFunction | null {
  const fn = (globalThis as { __vantorelReleaseMemory?: unknown }).__vantorelReleaseMemory;
  return typeof fn === 'function' ? (fn as ReleaseFunction) : null;
}

declare global {
  interface Window {
    /** Releases finished so far, for tests that drive the real window. */
    __vantorelMemoryReleases?: number;
  }
}

let timer: ReturnType<typeof setTimeout> | undefined;
let thoroughDue = false;

/**
 * What a closed editor left goes back to the system soon, once calls have
 * stopped for a while. `thorough` (a tab went) also drops the engine's caches
 * and compiled code and collects the workers; otherwise (a long load ended,
 * and the writer is likely to type next) the page's heap is collected and the
 * compiled code the editor runs on is kept.
 */
export function releaseMemorySoon(thorough = true): void {
  const fn = releaseFunction();
  if (!fn) return;
  if (timer !== undefined) clearTimeout(timer);
  thoroughDue ||= thorough;
  timer = setTimeout(() => {
    timer = undefined;
    const wholeProcess = thoroughDue;
    thoroughDue = false;
    fn(wholeProcess, () => {
      const page = globalThis as unknown as Window;
      page.__vantorelMemoryReleases = (page.__vantorelMemoryReleases ?? 0) + 1;
    });
  }, RELEASE_DELAY_MS);
}
