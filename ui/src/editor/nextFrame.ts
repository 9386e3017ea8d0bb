// Waiting for the window to paint: long work done in slices waits for a
// frame between them, so the window keeps drawing and answering keys.

/**
 * Calls `run` in a task after the next frame has been painted (or after
 * 100 ms where no frame comes, as in a hidden window). Returns a function
 * that cancels the call.
 */
export function afterNextFrame(run: () => void): () => void {
  let state: 'waiting' | 'queued' | 'cancelled' = 'waiting';
  let task: ReturnType<typeof setTimeout> | null = null;
  const go = () => {
    if (state !== 'waiting') return;
    state = 'queued';
    clearTimeout(fallback);
    task = setTimeout(() => {
      if (state === 'queued') run();
    }, 0);
  };
  const fallback = setTimeout(go, 100);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(go);
  return () => {
    state = 'cancelled';
    clearTimeout(fallback);
    if (task !== null) clearTimeout(task);
  };
}

/** Resolves in a task after the next painted frame (see `afterNextFrame`). */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => void afterNextFrame(resolve));
}
