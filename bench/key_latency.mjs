// Key-to-frame latency, recorded in the page: from each keydown to a task
// after the next painted frame. Start it, type, read the count to wait for the
// keys, then take the figures (which also stops the recording).
export const startKeyLatency = `
  const kb = (window.__kb = { lat: [] });
  kb.onKey = () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => kb.lat.push(performance.now() - t0), 0));
  };
  document.addEventListener('keydown', kb.onKey, true);`;

/** A page expression: how many keys have their figure so far. */
export const keyLatencyCount = 'window.__kb.lat.length';

export const takeKeyLatency = "const kb = window.__kb; document.removeEventListener('keydown', kb.onKey, true); return kb.lat;";
