// Cold start of the real app, as ratios against a bare WebKitGTK window,
// both started the same way (through WebKitWebDriver, fresh data folder) and
// measured alternately in one run:
//   - to the welcome tab painted (its editor showing the welcome heading);
//   - to a 1 MB document given on the command line shown in its tab.
// The bare window is WebKitGTK's MiniBrowser showing a one-line page: the
// foundation's bare window (bench/startup_bare.cpp) cannot be driven through
// WebDriver, and both sides must carry the same driver overhead. Its own
// exec-to-first-script ratio comes from build/startup_bench.
// Run under Xvfb after a full build:
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/app_cold_start_bench.mjs [runs]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchApp } from '../tests/e2e/lib/app.mjs';

const RUNS = Number(process.argv[2] || 5);
const MINIBROWSER = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const APP = process.env.VANTOREL_BIN;
if (!APP) throw new Error('VANTOREL_BIN is not set');

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until the expression is true in the page, then waits for one painted
// frame; resolves with the time since `t0`.
async function until(app, expression, t0) {
  for (;;) {
    if (performance.now() - t0 > 300000) throw new Error(`not reached within 300 s: ${expression}`);
    try {
      if (await app.executeScript(`return !!(${expression});`)) break;
    } catch {
      // the page is not there yet
    }
    await delay(10);
  }
  await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
  return performance.now() - t0;
}

async function measure(binary, files, navigate, expression) {
  process.env.VANTOREL_BIN = binary;
  const t0 = performance.now();
  // Each start gets its own data folder, removed here: the reference browser
  // may keep a desktop portal mounted in it for a moment after it ends.
  const home = mkdtempSync(join(tmpdir(), 'vantorel-bench-home-'));
  const app = await launchApp({ files, dataHome: home });
  try {
    if (navigate) await app.navigate(navigate);
    return await until(app, expression, t0);
  } finally {
    await app.close();
    await removeWhenFree(home);
  }
}

async function removeWhenFree(dir) {
  for (let i = 0; i < 50; i++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch {
      await delay(200);
    }
  }
  console.error(`left behind (still in use): ${dir}`);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(join(tmpdir(), 'vantorel-bench-'));
try {
  const big = join(dir, 'big.md');
  const para = '这是一段用于测量启动时间的中文段落，包含一些 English words 和数字 12345。\n\n';
  writeFileSync(big, `# 大文档\n\n${para.repeat(Math.ceil((1 << 20) / Buffer.byteLength(para)))}`);

  const bare = [];
  const welcome = [];
  const document = [];
  for (let i = 0; i < RUNS; i++) {
    process.stderr.write(`run ${i + 1}/${RUNS}\n`);
    bare.push(await measure(MINIBROWSER, [], 'data:text/html,<p>vantorel</p>', "document.readyState === 'complete' && document.querySelector('p')"));
    welcome.push(await measure(APP, [], null, "document.querySelector('.tab-pane.active .ProseMirror h1') && !document.querySelector('.pane-loading')"));
    document.push(await measure(APP, [big], null,
      "document.querySelector('.tab.active .tab-title')?.textContent === 'big.md' && " +
      // The heading shows its level mark before its text.
      "document.querySelector('.tab-pane.active .ProseMirror h1')?.textContent.endsWith('大文档') && !document.querySelector('.tab-pane.active .pane-loading')"));
  }
  const b = median(bare);
  const w = median(welcome);
  const d = median(document);
  console.log(`runs: ${RUNS} (medians)`);
  console.log(`bare WebKitGTK window, one-line page: ${b.toFixed(0)} ms`);
  console.log(`app, welcome tab painted:             ${w.toFixed(0)} ms  ratio ${(w / b).toFixed(2)}`);
  console.log(`app, 1 MB document shown:             ${d.toFixed(0)} ms  ratio ${(d / b).toFixed(2)}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
