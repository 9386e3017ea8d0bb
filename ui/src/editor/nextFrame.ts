// Waiting for the window to paint: long work done in slices waits for a
// frame between them, so the window keeps drawing and answering keys.

/** Resolves after the next frame has been painted (or after 100 ms where no frame comes, as in a hidden window). */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      setTimeout(resolve, 0);
    };
    const timer = setTimeout(go, 100);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(go);
  });
}
