// Editor benchmark of the real app under Xvfb (WebKitGTK), every figure a
// ratio to a reference measured in the same run:
//   - keystroke to frame in a 1 MB document against the same typing in a 2 KB
//     document, typed in bursts with pauses (median and 90th percentile), and
//     the largest gap between frames in the pause after each burst;
//   - a 10 MB document: first screen and fully loaded, from the moment its
//     tab appears (right after the file's text arrives), against a textarea
//     given the same text in the same window; with VANTOREL_BASE_BIN set, also
//     against that (earlier) build opening the same file;
//   - the same typing in source mode, 1 MB against 2 KB, with the largest
//     frame gap in the pauses;
//   - start-up to the page's first script against a bare WebKitGTK window
//     (build/startup_bench with build/startup_bare).
// The documents are writers' documents (bench/writer_document.mjs); the load
// average is printed beside each figure.
// KEYS_ONLY=1 measures the keystrokes alone.
// The key-to-frame series goes into key_to_frame.png in the output folder
// (blue: 2 KB, red: 1 MB; x: key number, y: milliseconds).
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/ui-editor_bench.mjs [out-dir]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

import { byText, press, CTRL, END } from '../tests/e2e/app_helpers.mjs';
import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { loadAverage, writerDocument } from './writer_document.mjs';
import { writeScatterPng } from './png_plot.mjs';

const OUT = resolve(process.argv[2] || join(tmpdir(), 'vantorel-ui-editor-bench'));
const BURSTS = 12;
const KEYS_PER_BURST = 10;
const PAUSE_MS = 900;
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

const quantile = (xs, q) => {
  const a = [...xs].sort((x, y) => x - y);
  return a[Math.min(a.length - 1, Math.floor(q * a.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;
const ratio = (a, b) => (a / b).toFixed(2);

mkdirSync(OUT, { recursive: true });
const dir = mkdtempSync(join(tmpdir(), 'vantorel-bench-docs-'));
const files = { small: join(dir, 'small.md'), big: join(dir, 'big.md'), huge: join(dir, 'huge.md') };
writeFileSync(files.small, writerDocument(2e3));
writeFileSync(files.big, writerDocument(1e6));
const hugeText = writerDocument(10e6);
writeFileSync(files.huge, hugeText);

async function startApp() {
  const app = await launchApp();
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h1') !== null", {
    what: 'the welcome tab in its editor',
    timeoutMs: 60000,
  });
  return app;
}

async function openAndWait(app, path, name) {
  const started = await runLaterStart(app, [path]);
  if (started.code !== 0) throw new Error(`opening ${name} failed: ${started.stderr}`);
  await app.waitFor(
    `document.querySelector('.tab.active .tab-title')?.textContent === ${JSON.stringify(name)} &&
     document.querySelector('.tab-pane.active .ProseMirror p') !== null &&
     document.querySelector('.tab-pane.active .pane-loading-badge') === null`,
    { what: `${name} loaded`, timeoutMs: 180000 },
  );
  await delay(1500);
}

// The source editor is shown outside the tab panes.
const SOURCE_ON = "document.querySelector('.source-cm .cm-content') !== null";
const RICH_ON = "document.querySelector('.source-cm') === null && document.querySelector('.tab-pane.active .ProseMirror p') !== null";

async function setSource(app, on) {
  if ((await app.executeScript(`return ${SOURCE_ON}`)) === on) return;
  await app.click(await app.find('.tab-pane.active .source-toggle, .source-toggle'));
  await app.waitFor(on ? SOURCE_ON : RICH_ON, { timeoutMs: 120000, what: on ? 'source mode' : 'the rich editor' });
  await delay(1000);
}

// Types bursts of keys at the end of the document's first paragraph (in
// source mode at the end of the text); returns the key-to-frame times and the
// largest frame gap in each pause.
async function typeInBursts(app, source = false) {
  if (source) {
    await app.click(await app.find('.source-cm .cm-content'));
    await press(app, [CTRL], [END]);
  } else {
    await app.click(await app.find('.tab-pane.active .ProseMirror p'));
    await press(app, [], [END]);
  }
  await app.executeScript(`
    const kb = (window.__kb = { lat: [], keys: [], frames: [], on: true });
    kb.onKey = () => {
      const t0 = performance.now();
      kb.keys.push(t0);
      requestAnimationFrame(() => setTimeout(() => kb.lat.push(performance.now() - t0), 0));
    };
    document.addEventListener('keydown', kb.onKey, true);
    const loop = () => {
      if (!kb.on) return;
      kb.frames.push(performance.now());
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);`);
  await delay(PAUSE_MS);
  for (let b = 0; b < BURSTS; b++) {
    await press(app, [], 'x'.repeat(KEYS_PER_BURST));
    await app.waitFor(`window.__kb.lat.length >= ${(b + 1) * KEYS_PER_BURST}`, { timeoutMs: 60000 });
    await delay(PAUSE_MS);
  }
  const kb = await app.executeScript(`
    const kb = window.__kb;
    kb.on = false;
    document.removeEventListener('keydown', kb.onKey, true);
    return { lat: kb.lat, keys: kb.keys, frames: kb.frames };`);
  // The pause after a burst: from its last key to the next burst's first key.
  const gaps = [];
  for (let b = 0; b < BURSTS; b++) {
    const last = kb.keys[(b + 1) * KEYS_PER_BURST - 1];
    const next = kb.keys[(b + 1) * KEYS_PER_BURST] ?? last + PAUSE_MS;
    const frames = kb.frames.filter((t) => t >= last && t <= next);
    let gap = 0;
    for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
    gaps.push(gap);
  }
  return { lat: kb.lat, gaps };
}

// Opens the 10 MB file; times from its tab appearing to the first screen and
// to the end of its load, each once a frame has painted after it.
async function openHuge(app) {
  await app.executeScript(`
    const m = (window.__open = { t0: 0, first: 0, full: 0, badge: false });
    const before = document.querySelectorAll('section.tab-pane').length;
    const frame = (f) => requestAnimationFrame(() => setTimeout(f, 0));
    let pane = null;
    const check = () => {
      if (!m.t0) {
        const panes = document.querySelectorAll('section.tab-pane');
        if (panes.length > before) {
          m.t0 = performance.now();
          pane = panes[panes.length - 1];
        }
      }
      if (!pane) return;
      if (!m.first && pane.querySelector('.ProseMirror h2')) {
        m.first = -1;
        frame(() => (m.first = performance.now() - m.t0));
      }
      if (pane.querySelector('.pane-loading-badge')) m.badge = true;
      else if (m.badge && !m.full && pane.querySelector('.ProseMirror')) {
        m.full = -1;
        frame(() => (m.full = performance.now() - m.t0));
      }
    };
    m.observer = new MutationObserver(check);
    m.observer.observe(document.body, { childList: true, subtree: true });
    m.timer = setInterval(check, 5);`);
  const started = await runLaterStart(app, [files.huge]);
  if (started.code !== 0) throw new Error(`opening huge.md failed: ${started.stderr}`);
  await app.waitFor('window.__open.full > 0', { what: 'the 10 MB document loaded', timeoutMs: 300000 });
  return app.executeScript(`
    const m = window.__open;
    m.observer.disconnect();
    clearInterval(m.timer);
    return { first: m.first, full: m.full };`);
}

async function textareaTime(app, text) {
  return app.executeAsync(
    `const ta = document.createElement('textarea');
     ta.style.cssText = 'position:fixed;inset:0;z-index:9999';
     document.body.append(ta);
     const t0 = performance.now();
     ta.value = args[0];
     return new Promise((r) => requestAnimationFrame(() => setTimeout(() => {
       const t = performance.now() - t0;
       ta.remove();
       r(t);
     }, 0)));`,
    [text],
  );
}

const results = {};
try {
  // Typing: 2 KB, then 1 MB, then 2 KB again (the reference is both 2 KB runs).
  {
    const app = await startApp();
    try {
      await openAndWait(app, files.small, 'small.md');
      const smallA = await typeInBursts(app);
      await openAndWait(app, files.big, 'big.md');
      const big = await typeInBursts(app);
      await app.click(await byText(app, '.tab .tab-title', 'small.md'));
      await delay(500);
      const smallB = await typeInBursts(app);
      results.small = { lat: [...smallA.lat, ...smallB.lat], gaps: [...smallA.gaps, ...smallB.gaps] };
      results.big = big;
      results.smallFirstRun = smallA.lat;
      results.richLoad = loadAverage();
      // Printed at once: the source-mode part may fail on its own.
      const q = (r, x) => quantile(r.lat, x).toFixed(1);
      console.log(
        `rich editor (${results.richLoad}): median 1 MB ${q(big, 0.5)} | 2 KB ${q(results.small, 0.5)} ms; ` +
          `p90 1 MB ${q(big, 0.9)} | 2 KB ${q(results.small, 0.9)} ms; largest gap after typing 1 MB ${Math.max(...big.gaps).toFixed(1)} | 2 KB ${Math.max(...results.small.gaps).toFixed(1)} ms`,
      );
      // Source mode, in the same order: 2 KB, 1 MB, 2 KB.
      await setSource(app, true);
      const srcSmallA = await typeInBursts(app, true);
      await app.click(await byText(app, '.tab .tab-title', 'big.md'));
      await delay(500);
      await setSource(app, true);
      const srcBig = await typeInBursts(app, true);
      await app.click(await byText(app, '.tab .tab-title', 'small.md'));
      await delay(500);
      const srcSmallB = await typeInBursts(app, true);
      results.sourceSmall = { lat: [...srcSmallA.lat, ...srcSmallB.lat], gaps: [...srcSmallA.gaps, ...srcSmallB.gaps] };
      results.sourceBig = srcBig;
      results.sourceLoad = loadAverage();
    } finally {
      await app.close();
    }
  }
  // Opening 10 MB, against a textarea in the same window (KEYS_ONLY=1: keystrokes alone).
  if (!process.env.KEYS_ONLY) {
    const app = await startApp();
    try {
      results.huge = await openHuge(app);
      results.hugeTextarea = await textareaTime(app, hugeText);
      results.hugeLoad = loadAverage();
    } finally {
      await app.close();
    }
  }
  if (process.env.VANTOREL_BASE_BIN && !process.env.KEYS_ONLY) {
    const mine = process.env.VANTOREL_BIN;
    process.env.VANTOREL_BIN = process.env.VANTOREL_BASE_BIN;
    const app = await startApp();
    try {
      results.hugeBase = await openHuge(app);
    } finally {
      await app.close();
      process.env.VANTOREL_BIN = mine;
    }
  }
  // Start-up to the first script against the bare window.
  if (!process.env.KEYS_ONLY) {
    const build = dirname(resolve(process.env.VANTOREL_BIN));
    try {
      results.startup = execFileSync(
        join(build, 'startup_bench'),
        [resolve(process.env.VANTOREL_BIN), join(build, 'startup_bare'), process.env.STARTUP_ROUNDS || '7'],
        { encoding: 'utf8', timeout: 300000 },
      ).trim();
    } catch (e) {
      results.startup = `startup_bench failed: ${e.message}`;
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}

const s = results.small;
const b = results.big;
const plot = join(OUT, 'key_to_frame.png');
const drawn = writeScatterPng(plot, [
  { color: [40, 90, 220], points: s.lat.map((y, i) => [i, y]) },
  { color: [220, 40, 40], points: b.lat.map((y, i) => [i, y]) },
]);
writeFileSync(join(OUT, 'ui-editor_bench.json'), JSON.stringify(results, null, 1));

const ss = results.sourceSmall;
const sb = results.sourceBig;
const lines = [
  `keystroke to frame, ${BURSTS} bursts of ${KEYS_PER_BURST} keys with ${PAUSE_MS} ms pauses (${results.richLoad})`,
  `  median: 1 MB ${ms(quantile(b.lat, 0.5))} | 2 KB ${ms(quantile(s.lat, 0.5))} | ratio ${ratio(quantile(b.lat, 0.5), quantile(s.lat, 0.5))} (goal <= 1.3)`,
  `  p90:    1 MB ${ms(quantile(b.lat, 0.9))} | 2 KB ${ms(quantile(s.lat, 0.9))} | ratio ${ratio(quantile(b.lat, 0.9), quantile(s.lat, 0.9))} (goal <= 2)`,
  `  worst:  1 MB ${ms(Math.max(...b.lat))} | 2 KB ${ms(Math.max(...s.lat))}`,
  `  largest frame gap after typing stops: 1 MB ${ms(Math.max(...b.gaps))} | 2 KB ${ms(Math.max(...s.gaps))} (goal <= 50 ms)`,
  `source mode keystroke to frame, same bursts (${results.sourceLoad})`,
  `  median: 1 MB ${ms(quantile(sb.lat, 0.5))} | 2 KB ${ms(quantile(ss.lat, 0.5))} | ratio ${ratio(quantile(sb.lat, 0.5), quantile(ss.lat, 0.5))} (goal <= 1.3)`,
  `  p90:    1 MB ${ms(quantile(sb.lat, 0.9))} | 2 KB ${ms(quantile(ss.lat, 0.9))} | ratio ${ratio(quantile(sb.lat, 0.9), quantile(ss.lat, 0.9))} (goal <= 2)`,
  `  largest frame gap after typing stops: 1 MB ${ms(Math.max(...sb.gaps))} | 2 KB ${ms(Math.max(...ss.gaps))} (goal <= 50 ms)`,
  ...(results.huge
    ? [
        `10 MB document (from its tab appearing; ${results.hugeLoad}):`,
        `  first screen ${ms(results.huge.first)} (goal <= 500 ms)` +
          (results.hugeBase ? ` | earlier build ${ms(results.hugeBase.first)} | ratio ${ratio(results.huge.first, results.hugeBase.first)} (goal <= 0.5)` : ''),
        `  fully loaded ${ms(results.huge.full)} | textarea ${ms(results.hugeTextarea)} | ratio ${ratio(results.huge.full, results.hugeTextarea)} (goal <= 2)` +
          (results.hugeBase ? ` | earlier build ${ms(results.hugeBase.full)}` : ''),
      ]
    : []),
  ...(results.startup
    ? [
        `start-up to first script (build/startup_bench):`,
        ...String(results.startup)
          .split('\n')
          .map((l) => `  ${l}`),
      ]
    : []),
  `key-to-frame plot: ${plot} (blue 2 KB, red 1 MB; y from 0 to ${drawn.yMax.toFixed(0)} ms, grid every ${drawn.yStep} ms)`,
];
console.log(lines.join('\n'));
