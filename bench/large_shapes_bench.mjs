// Documents of one shape at growing sizes, opened in the real app under Xvfb
// (WebKitGTK): how each opens (editor or read-only plain text), the time from
// the later start that hands the file over to the document being editable,
// the slowest script call answered while it opened (how long the window was
// held), and for those that open in the editor the cost of a keystroke typed
// into the first block (key to the next frame, median of a few keys), against
// the same keystroke in a small document typed in the same run.
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/large_shapes_bench.mjs [shape ...]
// Shapes: list table paragraphs quotes code sections nested-list; `shape=n,m` runs only those sizes of a shape.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { CTRL, END, press } from '../tests/e2e/app_helpers.mjs';
import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { SHAPES } from '../tests/e2e/large_shapes_docs.mjs';
import { keyLatencyCount, startKeyLatency, takeKeyLatency } from './key_latency.mjs';

const SIZES = {
  list: [6_000, 10_000, 20_000, 50_000],
  table: [6_000, 10_000, 20_000, 50_000],
  paragraphs: [30_000, 100_000],
  quotes: [6_000, 30_000, 100_000],
  code: [1_000, 10_000, 50_000],
  sections: [1_000, 10_000, 50_000],
  'nested-list': [100, 200, 500, 1_000],
};
const KEYS = 7;
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const STATE = `(() => {
  const pane = document.querySelector('.tab-pane.active');
  if (!pane || document.querySelector('.tab.active .tab-title')?.textContent !== arguments[0]) return null;
  if (pane.querySelector('.plain-text-view')) return 'plain';
  if (pane.querySelector('.ProseMirror') && !pane.querySelector('.pane-loading, .pane-loading-badge')) return 'editor';
  return null;
})()`;

// The tab's pane shows something of the document (the editor, loading or not, or the text).
const SHOWN = `(() => {
  const pane = document.querySelector('.tab-pane.active');
  if (!pane || document.querySelector('.tab.active .tab-title')?.textContent !== arguments[0]) return false;
  return pane.querySelector('.ProseMirror, .plain-text-view') !== null;
})()`;

async function open(app, path, name) {
  const t0 = Date.now();
  const started = await runLaterStart(app, [path]);
  if (started.code !== 0) throw new Error(started.stderr);
  let slowest = 0;
  let firstMs = null;
  for (;;) {
    const c0 = Date.now();
    const [how, shown] = await app.executeScript(
      `return [${STATE.replace('arguments[0]', JSON.stringify(name))}, ${SHOWN.replace('arguments[0]', JSON.stringify(name))}];`,
    );
    slowest = Math.max(slowest, Date.now() - c0);
    if (shown && firstMs === null) firstMs = Date.now() - t0;
    if (how) return { how, openMs: Date.now() - t0, firstMs, slowest };
    if (Date.now() - t0 > 600_000) return { how: 'timeout', openMs: Date.now() - t0, firstMs, slowest };
    await delay(30);
  }
}

// The longest gap between two frames from now until it is taken.
const startFrameGaps = `
  const fg = (window.__fg = { last: performance.now(), longest: 0, on: true });
  const tick = (t) => {
    fg.longest = Math.max(fg.longest, t - fg.last);
    fg.last = t;
    if (fg.on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;
const takeFrameGaps = 'window.__fg.on = false; return window.__fg.longest;';

// From setting the pane's scroll position (a share of its height) to a task after the frame that draws it.
async function scrollTo(app, part) {
  return app.executeAsync(
    `const sc = document.querySelector('.tab-pane.active');
     const t0 = performance.now();
     sc.scrollTop = (sc.scrollHeight - sc.clientHeight) * ${part};
     return new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0)));`,
  );
}

// Key to the next frame, typed at the end of the first text block.
async function keystroke(app) {
  await app.click(await app.find('.tab-pane.active .ProseMirror :is(p, td, th, pre, h1, h2)'));
  await press(app, [], [END]);
  await app.executeScript(startKeyLatency);
  for (let i = 0; i < KEYS; i++) {
    await press(app, [], ['x']);
    await app.waitFor(`${keyLatencyCount} >= ${i + 1}`, { timeoutMs: 120_000 });
  }
  const lat = await app.executeScript(takeKeyLatency);
  return { median: median(lat.slice(1)), max: Math.max(...lat.slice(1)) };
}

// Closes the active tab without saving, so the next document starts from the same state.
async function closeTab(app, name) {
  await press(app, [CTRL], ['w']);
  for (let i = 0; i < 100; i++) {
    const gone = await app.executeScript(
      `const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === '不保存');
       if (b) b.click();
       return document.querySelector('.tab.active .tab-title')?.textContent !== arguments[0];`,
      [name],
    );
    if (gone) return;
    await delay(100);
  }
}

const asked = process.argv.slice(2).map((a) => a.split('='));
for (const [shape, sizes] of asked) if (sizes) SIZES[shape] = sizes.split(',').map(Number);
const shapes = asked.length ? asked.map(([shape]) => shape) : Object.keys(SIZES);
const dir = mkdtempSync(join(tmpdir(), 'vantorel-shapes-bench-'));
const app = await launchApp();
try {
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the welcome tab', timeoutMs: 60_000 });
  const small = join(dir, 'small.md');
  writeFileSync(small, SHAPES.paragraphs(50));
  await open(app, small, 'small.md');
  const reference = (await keystroke(app)).median;
  console.log(`reference: a keystroke in a 50-paragraph document ${reference.toFixed(1)} ms`);
  console.log('shape\tcount\tKB\topens as\tfirst shown ms\topen ms\tslowest call ms\tkey ms\tkey max ms\tkey ratio\tscroll end ms\tscroll middle ms\tlongest frame gap ms');
  for (const shape of shapes) {
    for (const n of SIZES[shape]) {
      const name = `${shape}-${n}.md`;
      const path = join(dir, name);
      const text = SHAPES[shape](n);
      writeFileSync(path, text);
      const r = await open(app, path, name);
      let key = '';
      let keyMax = '';
      let ratio = '';
      let scrolls = ['', ''];
      let gap = '';
      if (r.how === 'editor') {
        await app.executeScript(startFrameGaps);
        const k = await keystroke(app);
        key = k.median.toFixed(1);
        keyMax = k.max.toFixed(1);
        ratio = (k.median / reference).toFixed(1);
        scrolls = [(await scrollTo(app, 1)).toFixed(1), (await scrollTo(app, 0.5)).toFixed(1)];
        gap = (await app.executeScript(takeFrameGaps)).toFixed(1);
      }
      console.log([shape, n, Math.round(text.length / 1024), r.how, r.firstMs, r.openMs, r.slowest, key, keyMax, ratio, ...scrolls, gap].join('\t'));
      await closeTab(app, name);
    }
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
