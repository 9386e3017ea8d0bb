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

// Where a key's time goes, recorded in the page for each keydown: when the
// editing reached the page (`input`), when a task queued at `input` ran (the
// work the page did right after the edit, before anything else could run),
// and the next painted frame. All relative to the keydown, in ms.
export const startKeySplit = `
  const ks = (window.__ks = { rows: [] });
  ks.onKey = () => {
    const row = { key: performance.now() };
    ks.rows.push(row);
    ks.cur = row;
    requestAnimationFrame(() => setTimeout(() => (row.frame = performance.now() - row.key), 0));
  };
  ks.onInput = () => {
    const row = ks.cur;
    if (!row || row.input !== undefined) return;
    row.input = performance.now() - row.key;
    setTimeout(() => (row.after = performance.now() - row.key), 0);
  };
  document.addEventListener('keydown', ks.onKey, true);
  document.addEventListener('input', ks.onInput, true);`;

/** A page expression: how many keys have all their figures so far. */
export const keySplitCount = "window.__ks.rows.filter((r) => r.frame !== undefined && r.after !== undefined).length";

export const takeKeySplit =
  "const ks = window.__ks; document.removeEventListener('keydown', ks.onKey, true); document.removeEventListener('input', ks.onInput, true); return ks.rows;";
