// What an edit costs after the keys, in the real app under Xvfb, on a 1 MB
// document as a writer writes it (tests/e2e/writers_document.mjs):
//   - the largest gap between frames in the pause after each burst of keys
//     (the tab's text is reported in that pause), in WYSIWYG and in source
//     mode, against the same in a 2 KB document in the same run;
//   - the lines of the file a save changes after words are typed into one
//     paragraph (two lines of diff are the edit itself).
// With VANTOREL_BASE_BIN set, the same figures of that (earlier) build follow,
// the runs alternating; the load average is printed beside each run.
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/save_report_bench.mjs
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { CTRL, END, press } from '../tests/e2e/app_helpers.mjs';
import { launchApp } from '../tests/e2e/lib/app.mjs';
import { writersDocument } from '../tests/e2e/writers_document.mjs';

const BURSTS = 8;
const KEYS_PER_BURST = 8;
const PAUSE_MS = 1200;
const RUNS = Number(process.env.RUNS || 2);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const TARGET = 'TARGET paragraph of the bench document, in *its own* words.';

const dir = mkdtempSync(join(tmpdir(), 'vantorel-save-bench-'));
const sources = { big: writersDocument(1e6, TARGET), small: writersDocument(2e3, TARGET) };

const loaded = (name) =>
  `document.querySelector('.tab.active .tab-title')?.textContent === ${JSON.stringify(name)} &&
   document.querySelector('.tab-pane.active .ProseMirror p') !== null &&
   document.querySelector('.tab-pane.active .pane-loading-badge') === null`;

// Types bursts at the end of the target paragraph (WYSIWYG) or of the first
// line (source mode); the largest frame gap in each pause after a burst.
async function pauseGaps(app, source) {
  if (source) {
    await app.click(await app.find('.source-cm .cm-content .cm-line'));
  } else {
    const p = await app.executeScript(
      "return [...document.querySelectorAll('.tab-pane.active .ProseMirror > p')].find((p) => p.textContent.startsWith('TARGET'))",
    );
    await app.executeScript("arguments[0].scrollIntoView({ block: 'center' })", [p]);
    await app.click(p['element-6066-11e4-a52e-4f735466cecf']);
  }
  await press(app, [], [END]);
  await app.executeScript(`
    const kb = (window.__kb = { keys: [], frames: [], on: true });
    kb.onKey = () => kb.keys.push(performance.now());
    document.addEventListener('keydown', kb.onKey, true);
    const loop = () => { if (kb.on) { kb.frames.push(performance.now()); requestAnimationFrame(loop); } };
    requestAnimationFrame(loop);`);
  for (let b = 0; b < BURSTS; b++) {
    await press(app, [], 'x'.repeat(KEYS_PER_BURST));
    await app.waitFor(`window.__kb.keys.length >= ${(b + 1) * KEYS_PER_BURST}`);
    await delay(PAUSE_MS);
  }
  const kb = await app.executeScript(`
    const kb = window.__kb; kb.on = false; document.removeEventListener('keydown', kb.onKey, true);
    return { keys: kb.keys, frames: kb.frames };`);
  const gaps = [];
  for (let b = 0; b < BURSTS; b++) {
    const last = kb.keys[(b + 1) * KEYS_PER_BURST - 1];
    const frames = kb.frames.filter((t) => t >= last && t <= last + PAUSE_MS);
    let gap = 0;
    for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
    gaps.push(gap);
  }
  return gaps;
}

/** Lines `diff` reports changed between the two files. */
function changedLines(a, b) {
  let out = '';
  try {
    out = execFileSync('diff', [a, b], { encoding: 'utf8', maxBuffer: 1 << 28 });
  } catch (e) {
    if (e.status !== 1) throw e;
    out = e.stdout;
  }
  return out.split('\n').filter((l) => l.startsWith('<') || l.startsWith('>')).length;
}

/** One app per document: the figures of `name` with the build `bin`. */
async function measureOne(bin, label, name, out) {
  const file = join(dir, `${label}-${name}.md`);
  writeFileSync(file, sources[name]);
  copyFileSync(file, `${file}.orig`);
  process.env.VANTOREL_BIN = bin;
  const app = await launchApp({ files: [file] });
  try {
    try {
      await app.waitFor(loaded(`${label}-${name}.md`), { timeoutMs: 300000 });
    } catch (e) {
      // What the window showed instead, for the report.
      await app.screenshot(`save-report-${label}-${name}`).catch(() => {});
      const seen = await app.executeScript(
        "return [document.querySelector('.tab.active .tab-title')?.textContent, document.querySelector('.tab-pane.active')?.innerText?.slice(0, 300)]",
      );
      throw new Error(`${label}-${name}.md did not load: ${JSON.stringify(seen)}`, { cause: e });
    }
    await delay(1500);
    out[`${name}Wysiwyg`] = await pauseGaps(app, false);
    if (name === 'big') {
      // The words typed are saved: the lines the save changed.
      await press(app, [CTRL], ['s']);
      await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { timeoutMs: 120000 });
      out.savedLines = changedLines(`${file}.orig`, file);
    }
    await app.click(await app.find('.source-toggle'));
    await app.waitFor("document.querySelector('.source-cm .cm-content') !== null", { timeoutMs: 60000 });
    out[`${name}Source`] = await pauseGaps(app, true);
  } finally {
    await app.close();
  }
}

async function measure(bin, label) {
  const out = { load: loadavg()[0] };
  for (const name of ['small', 'big']) await measureOne(bin, label, name, out);
  return out;
}

const bins = [['this', process.env.VANTOREL_BIN || 'build/vantorel']];
if (process.env.VANTOREL_BASE_BIN) bins.push(['base', process.env.VANTOREL_BASE_BIN]);
const results = Object.fromEntries(bins.map(([l]) => [l, []]));
for (let run = 0; run < RUNS; run++) {
  for (const [label, bin] of run % 2 ? [...bins].reverse() : bins) results[label].push(await measure(bin, label));
}
for (const [label, runs] of Object.entries(results)) {
  const all = (k) => runs.flatMap((r) => r[k]);
  const line = (k) => `median ${median(all(k)).toFixed(1)} ms, worst ${Math.max(...all(k)).toFixed(1)} ms`;
  console.log(`${label} (load ${runs.map((r) => r.load.toFixed(1)).join(', ')}):`);
  console.log(`  frame gap in the pause, WYSIWYG: 1 MB ${line('bigWysiwyg')} | 2 KB ${line('smallWysiwyg')}`);
  console.log(`  frame gap in the pause, source:  1 MB ${line('bigSource')} | 2 KB ${line('smallSource')}`);
  console.log(`    ratio of medians 1 MB / 2 KB: WYSIWYG ${(median(all('bigWysiwyg')) / median(all('smallWysiwyg'))).toFixed(2)}, source ${(median(all('bigSource')) / median(all('smallSource'))).toFixed(2)}`);
  console.log(`  lines a one-word save changed in the 1 MB file: ${runs.map((r) => r.savedLines).join(', ')} (2 are the edit)`);
}
rmSync(dir, { recursive: true, force: true });
