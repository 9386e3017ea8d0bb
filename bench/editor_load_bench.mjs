// Loading and typing in writers' documents (bench/writer_document.mjs), in
// the real app under Xvfb (WebKitGTK):
//   - 10 MB: time from the later start that hands the file over to its first
//     text drawn, and to the document loaded and editable, against a
//     textarea given the same text in the same page;
//   - a theme switch with the 10 MB document open;
//   - keystroke to the next frame at 1 MB against 2 KB (median and p90).
// Several builds can be compared: their runs alternate, with the load
// average beside each figure; read the ratios.
//   VANTOREL_BINS="after=build/vantorel before=build-before/vantorel" \
//     xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor_load_bench.mjs [rounds]
// (VANTOREL_BENCH_KEYS_ONLY=1 measures the keystrokes only;
// VANTOREL_BENCH_LOAD_ONLY=1 the 10 MB load and its textarea only;
// VANTOREL_BENCH_FIRST_ONLY=1 the 10 MB document's first text only, in a page
// up for 3 s that has opened no document yet, with how long the later start
// itself took.)
import { loadavg, tmpdir } from 'node:os';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { END, press } from '../tests/e2e/app_helpers.mjs';
import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { keyLatencyCount, startKeyLatency, takeKeyLatency } from './key_latency.mjs';
import { themeSwitchMs } from './theme_switch.mjs';
import { writerDocument } from './writer_document.mjs';

const NEXT_FRAME = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';
const KEYS = 15;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.9))];
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

const STATE = `(() => {
  const pane = document.querySelector('.tab-pane.active');
  if (!pane || document.querySelector('.tab.active .tab-title')?.textContent !== arguments[0]) return 'none';
  const pm = pane.querySelector('.ProseMirror');
  if (pane.querySelector('.plain-text-view')) return 'plain';
  if (!pm || !pm.querySelector('h2')) return 'none';
  if (pane.querySelector('.pane-loading, .pane-loading-badge')) return 'text';
  return 'loaded';
})()`;

async function openTimed(app, path, name, { firstOnly = false } = {}) {
  const t0 = Date.now();
  const started = await runLaterStart(app, [path]);
  if (started.code !== 0) throw new Error(started.stderr);
  const handedOver = Date.now() - t0;
  let first = null;
  for (;;) {
    const s = await app.executeScript(`return ${STATE.replace('arguments[0]', JSON.stringify(name))};`);
    if (s !== 'none' && first === null) first = Date.now() - t0;
    if (firstOnly && first !== null) return { how: s, first, handedOver };
    if (s === 'loaded' || s === 'plain') return { how: s, first, handedOver, loaded: Date.now() - t0 };
    if (Date.now() - t0 > 600_000) return { how: 'timeout', first, loaded: NaN };
    await delay(10);
  }
}

// The text is made in the page (a 10 MB argument would be slow to hand over).
// The page's content rules allow no script made from a string, so the text
// itself is handed over.
async function textareaMs(app, text) {
  return app.executeAsync(
    `const text = arguments[0];
     return (async () => {
       const ta = document.createElement('textarea');
       ta.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:600px;z-index:99';
       const t0 = performance.now();
       ta.value = text;
       document.body.append(ta);
       ta.scrollHeight;
       await ${NEXT_FRAME};
       const ms = performance.now() - t0;
       ta.remove();
       return ms;
     })();`,
    [text],
  );
}

async function themeMs(app) {
  const out = [];
  for (let i = 0; i < 4; i++) {
    const label = i % 2 === 0 ? '深色护眼' : '默认';
    out.push(await themeSwitchMs(app, label));
  }
  return median(out);
}

async function keys(app) {
  await app.click(await app.find('.tab-pane.active .ProseMirror p'));
  await press(app, [], [END]);
  await app.executeScript(startKeyLatency);
  for (let i = 0; i < KEYS; i++) {
    await press(app, [], ['x']);
    await app.waitFor(`${keyLatencyCount} >= ${i + 1}`, { timeoutMs: 120_000 });
  }
  const lat = await app.executeScript(takeKeyLatency);
  return lat.slice(1);
}

const bins = (process.env.VANTOREL_BINS || `current=${process.env.VANTOREL_BIN}`).split(/\s+/).filter(Boolean).map((s) => s.split('='));
const rounds = Number(process.argv[2] || 2);
const dir = mkdtempSync(join(tmpdir(), 'vantorel-load-bench-'));
const docs = { small: writerDocument(2 * 1024), mb1: writerDocument(1024 * 1024), mb10: writerDocument(10 * 1024 * 1024) };
for (const [k, t] of Object.entries(docs)) writeFileSync(join(dir, `${k}.md`), t);
const load = () => loadavg()[0].toFixed(1);
try {
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 === 0 ? bins : [...bins].reverse();
    for (const [label, bin] of order) {
      process.env.VANTOREL_BIN = bin;
      const app = await launchApp();
      try {
        // A 10 MB textarea can take longer than the driver's 30 s for a script.
        await app.cmd('POST', '/timeouts', { script: 600_000 });
        await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { timeoutMs: 120_000 });
        if (process.env.VANTOREL_BENCH_FIRST_ONLY) {
          await delay(3000);
          const ten = await openTimed(app, join(dir, 'mb10.md'), 'mb10.md', { firstOnly: true });
          console.log(
            `${label}\tround ${r}\tload ${load()}\t10 MB first text ${ten.first} ms (the later start ended after ${ten.handedOver} ms)`,
          );
          continue;
        }
        if (process.env.VANTOREL_BENCH_LOAD_ONLY) {
          const ta = await textareaMs(app, docs.mb10);
          const ten = await openTimed(app, join(dir, 'mb10.md'), 'mb10.md');
          console.log(
            `${label}\tround ${r}\tload ${load()}\t10 MB ${ten.how}: first text ${ten.first} ms, loaded ${ten.loaded} ms; textarea ${ta.toFixed(0)} ms (${(ten.loaded / ta).toFixed(2)}×)`,
          );
          continue;
        }
        // keystrokes, 2 KB and 1 MB alternating
        const small = await openTimed(app, join(dir, 'small.md'), 'small.md');
        const themeSmall = await themeMs(app);
        const kSmall = await keys(app);
        const big = await openTimed(app, join(dir, 'mb1.md'), 'mb1.md');
        const kBig = big.how === 'loaded' ? await keys(app) : [NaN];
        console.log(
          `${label}\tround ${r}\tload ${load()}\tkey 2 KB median ${median(kSmall).toFixed(1)} p90 ${p90(kSmall).toFixed(1)} ms` +
            `\t1 MB (${big.how}, opened in ${big.loaded} ms) median ${median(kBig).toFixed(1)} p90 ${p90(kBig).toFixed(1)} ms` +
            `\tratio ${(median(kBig) / median(kSmall)).toFixed(2)}× / ${(p90(kBig) / p90(kSmall)).toFixed(2)}×` +
            `\t(small opened ${small.how})`,
        );
        if (process.env.VANTOREL_BENCH_KEYS_ONLY) continue;
        const ta = await textareaMs(app, docs.mb10);
        const ten = await openTimed(app, join(dir, 'mb10.md'), 'mb10.md');
        const themeBig = await themeMs(app);
        console.log(
          `${label}\tround ${r}\tload ${load()}\t10 MB ${ten.how}: first text ${ten.first} ms, loaded ${ten.loaded} ms; textarea ${ta.toFixed(0)} ms (${(ten.loaded / ta).toFixed(2)}×)` +
            `\ttheme switch ${themeBig.toFixed(1)} ms with 10 MB open vs ${themeSmall.toFixed(1)} ms (${(themeBig / themeSmall).toFixed(2)}×)`,
        );
      } finally {
        await app.close();
      }
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
