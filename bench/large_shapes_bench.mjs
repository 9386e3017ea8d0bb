// Documents of one shape at growing sizes, opened in the real app under Xvfb
// (WebKitGTK): how each opens (editor or read-only plain text), the time from
// the later start that hands the file over to the document being editable,
// the slowest script call answered while it opened (how long the window was
// held), and for those that open in the editor the cost of a keystroke typed
// into the first block (key to the next frame, median of a few keys), against
// the same keystroke in a small document typed in the same run.
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/large_shapes_bench.mjs [shape ...]
// Shapes: list table paragraphs quotes code sections nested-list
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { CTRL, END, press } from '../tests/e2e/app_helpers.mjs';
import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { SHAPES } from '../tests/e2e/large_shapes_docs.mjs';
import { keyLatencyCount, startKeyLatency, takeKeyLatency } from './key_latency.mjs';

const SIZES = {
  list: [6_000, 20_000],
  table: [6_000, 20_000],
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

async function open(app, path, name) {
  const t0 = Date.now();
  const started = await runLaterStart(app, [path]);
  if (started.code !== 0) throw new Error(started.stderr);
  let slowest = 0;
  for (;;) {
    const c0 = Date.now();
    const how = await app.executeScript(`return ${STATE.replace('arguments[0]', JSON.stringify(name))};`);
    slowest = Math.max(slowest, Date.now() - c0);
    if (how) return { how, openMs: Date.now() - t0, slowest };
    if (Date.now() - t0 > 600_000) return { how: 'timeout', openMs: Date.now() - t0, slowest };
    await delay(30);
  }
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
  return median(lat.slice(1));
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

const shapes = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(SIZES);
const dir = mkdtempSync(join(tmpdir(), 'vantorel-shapes-bench-'));
const app = await launchApp();
try {
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the welcome tab', timeoutMs: 60_000 });
  const small = join(dir, 'small.md');
  writeFileSync(small, SHAPES.paragraphs(50));
  await open(app, small, 'small.md');
  const reference = await keystroke(app);
  console.log(`reference: a keystroke in a 50-paragraph document ${reference.toFixed(1)} ms`);
  console.log('shape\tcount\tKB\topens as\topen ms\tslowest call ms\tkey ms\tkey ratio');
  for (const shape of shapes) {
    for (const n of SIZES[shape]) {
      const name = `${shape}-${n}.md`;
      const path = join(dir, name);
      const text = SHAPES[shape](n);
      writeFileSync(path, text);
      const r = await open(app, path, name);
      let key = '';
      let ratio = '';
      if (r.how === 'editor') {
        const k = await keystroke(app);
        key = k.toFixed(1);
        ratio = (k / reference).toFixed(1);
      }
      console.log([shape, n, Math.round(text.length / 1024), r.how, r.openMs, r.slowest, key, ratio].join('\t'));
      await closeTab(app, name);
    }
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
