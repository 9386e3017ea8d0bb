// Find and source-mode benchmark of the real app under Xvfb (WebKitGTK),
// every figure a ratio to a reference measured in the same run and window:
//   - find over a 10 MB document with 5,000 matches, in the rich editor and
//     in source mode, plain and as a regular expression: from the query's
//     input event in the find bar to the counter showing "1 / 5000", less the
//     typed-search wait, against the same search made by a bare loop over the
//     same text in the page (`indexOf` for plain, `matchAll` for the pattern);
//   - keystroke to frame in source mode at 1 MB against the same typing in
//     source mode at 2 KB (median and 90th percentile).
// The documents are a writer's (lists, tables, code, quotes, links) where the
// shared generator is there, else plain prose. Each figure carries the load
// average of the machine while it was measured.
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/find_bench.mjs [runs] [find|all] [MB]
// With "find" as the second argument only the find figures are measured; the
// third sets the size of the find document (10 MB, 5,000 matches, by default).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { CTRL, END, byText, press } from '../tests/e2e/app_helpers.mjs';
import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { writerDocument } from './writer_document.mjs';
import { keyLatencyCount, startKeyLatency, takeKeyLatency } from './key_latency.mjs';

const RUNS = Number(process.argv[2] || 3);
const FIND_ONLY = process.argv[3] === 'find';
// The size of the find document in MB (10 unless given as the third argument, for a quick look).
const SIZE_MB = Number(process.argv[4] || 10);
const TYPE_WAIT_MS = 150;
const MATCHES = Math.min(5000, 500 * Number(process.argv[4] || 10));
const TOKEN = 'QZX';
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const ms = (x) => `${x.toFixed(1)} ms`;

const makeDocument = (size) => writerDocument(size);
const load = () =>
  loadavg()
    .slice(0, 2)
    .map((x) => x.toFixed(1))
    .join(' / ');

// About 10 MB with the token at the end of 5,000 of its plain paragraphs
// (never in a list, table, code block or heading), evenly spread.
function findDocument() {
  const blocks = makeDocument(SIZE_MB * 1e6).split('\n\n');
  const plain = blocks.flatMap((b, i) => (/^[^\s#>|`*\-+\d$<!\[]/.test(b) && !b.includes('\n') ? [i] : []));
  if (plain.length < MATCHES) throw new Error(`only ${plain.length} plain paragraphs`);
  for (let k = 0; k < MATCHES; k++) {
    const i = plain[Math.floor((k * plain.length) / MATCHES)];
    blocks[i] = `${blocks[i]} ${TOKEN}`;
  }
  return blocks.join('\n\n');
}

const dir = mkdtempSync(join(tmpdir(), 'vantorel-find-bench-'));
const files = { huge: join(dir, 'huge.md'), big: join(dir, 'big.md'), small: join(dir, 'small.md') };
const hugeText = findDocument();
const texts = { huge: hugeText, big: makeDocument(1e6), small: makeDocument(2e3) };
for (const [name, text] of Object.entries(texts)) writeFileSync(files[name], text);

const sourceOn = "document.querySelector('.source-cm .cm-content') !== null";
const richOn = "document.querySelector('.source-cm') === null && document.querySelector('.tab-pane.active .ProseMirror p') !== null";

// Opens a file and waits until its whole text is in the editor: a large one
// loads in chunks, with its badge shown from after the first screen until the
// last chunk (far blocks need not be drawn, so the page's text tells nothing).
// The find figures check the count too: a load not yet done finds fewer.
async function openAndWait(app, path, name) {
  const started = await runLaterStart(app, [path]);
  if (started.code !== 0) throw new Error(`opening ${name} failed: ${started.stderr}`);
  const settled = `document.querySelector('.tab.active .tab-title')?.textContent === ${JSON.stringify(name)} &&
     (document.querySelector('.tab-pane.active .ProseMirror')?.textContent.length ?? 0) > 0 &&
     document.querySelector('.tab-pane.active .pane-loading-badge') === null`;
  for (let quiet = 0; quiet < 4; ) {
    await app.waitFor(settled, { what: `${name} loaded`, timeoutMs: 600000 });
    await delay(500);
    quiet = (await app.executeScript(`return ${settled}`)) ? quiet + 1 : 0;
  }
  await delay(1500);
}

async function setSource(app, on) {
  if ((await app.executeScript(`return ${sourceOn}`)) === on) return;
  await app.click(await app.find('.source-toggle'));
  await app.waitFor(on ? sourceOn : richOn, { timeoutMs: 120000 });
  await delay(1000);
}

const shownCounts = new Set();
// The page's own timing marks of the steps of each search (ms), by step.
let stepTimes = {};
const stepLine = () =>
  Object.entries(stepTimes)
    .map(([name, xs]) => `${name} ${median(xs).toFixed(1)}`)
    .join(', ');

// One search set in the bar: ms from its input event to the counter, less the wait.
async function timedSearch(app, input, query) {
  // A search that finds leaves the focus in the document: back to the field.
  await app.click(input);
  await app.executeScript("document.querySelector('.findbar .find-input').select();");
  await app.waitFor("document.activeElement?.matches('.findbar .find-input') === true");
  await press(app, [], ['\uE003']); // Backspace: an empty query, an empty counter
  await app.waitFor("document.querySelector('.findbar .find-count')?.textContent === ''");
  // Let the empty search run, so that no count of the last query is left to show.
  await delay(TYPE_WAIT_MS + 350);
  // The whole query arrives as one input event, as a paste would: one search.
  await app.executeScript(
    `const [query] = arguments;
     const want = /^1 \\/ ${MATCHES}$/;
     const m = (window.__fb = { t0: 0, t1: 0 });
     m.obs = new MutationObserver(() => {
       const shown = document.querySelector('.findbar .find-count')?.textContent ?? '';
       if (!m.t1 && want.test(shown)) { m.t1 = performance.now(); m.shown = shown; }
     });
     m.obs.observe(document.querySelector('.findbar'), { subtree: true, childList: true, characterData: true });
     const input = document.querySelector('.findbar .find-input');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, query);
     m.t0 = performance.now();
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [query],
  );
  await app.waitFor('window.__fb.t1 > 0', { timeoutMs: 120000, what: `the counter for ${query}` }).catch(async (e) => {
    const shown = await app.executeScript("return document.querySelector('.findbar .find-count')?.textContent");
    throw new Error(`${e.message}; the counter shows ${JSON.stringify(shown)}`);
  });
  const r = await app.executeScript(
    `const m = window.__fb; m.obs.disconnect();
     const steps = performance.getEntriesByType('measure').filter((e) => e.name.startsWith('find:') && e.startTime >= m.t0);
     return [m.t1 - m.t0, m.shown, steps.map((e) => [e.name.slice(5), e.duration])];`,
  );
  shownCounts.add(r[1]);
  for (const [name, took] of r[2]) (stepTimes[name] ??= []).push(took);
  return r[0] - TYPE_WAIT_MS;
}

// Searches the token until all its matches are found: the last chunks of a
// long document may still be on their way when the badge is gone.
async function untilAllFound(app) {
  const all = `document.querySelector('.findbar .find-count')?.textContent === '1 / ${MATCHES}'`;
  for (const until = Date.now() + 1200000; ; ) {
    await app.executeScript(
      `const input = document.querySelector('.findbar .find-input');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      [TOKEN],
    );
    try {
      await app.waitFor(all, { timeoutMs: 10000, what: 'every match' });
      return;
    } catch (e) {
      if (Date.now() > until) throw e;
      // Clear the query, so that the next one is a new search.
      await app.executeScript(
        `const input = document.querySelector('.findbar .find-input');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
         input.dispatchEvent(new Event('input', { bubbles: true }));`,
      );
      await delay(1000);
    }
  }
}

// The bare loops over the same text in the same page.
async function referenceSearch(app, regex) {
  return app.executeScript(
    `const [text, token, regex, cap] = arguments;
     const t0 = performance.now();
     let n = 0;
     if (regex) {
       for (const m of text.matchAll(new RegExp(token.slice(0, -1) + '[' + token.slice(-1) + ']', 'gi'))) if (++n >= cap) break;
     } else {
       const hay = text.toLowerCase();
       for (let i = hay.indexOf(token.toLowerCase()); i >= 0 && n < cap; i = hay.indexOf(token.toLowerCase(), i + token.length)) n++;
     }
     if (n !== cap) throw new Error('reference found ' + n);
     return performance.now() - t0;`,
    [hugeText, TOKEN, regex, MATCHES],
  );
}

async function typeKeys(app, keys) {
  await app.click(await app.find('.source-cm .cm-content'));
  await press(app, [CTRL], [END]);
  await app.executeScript(startKeyLatency);
  for (let i = 0; i < keys; i += 10) {
    await press(app, [], 'x'.repeat(10));
    await app.waitFor(`${keyLatencyCount} >= ${i + 10}`, { timeoutMs: 60000 });
    await delay(300);
  }
  return app.executeScript(takeKeyLatency);
}

// Ends the run early, after the figures asked for.
class Done extends Error {}

const app = await launchApp();
const out = [`documents: a writer's, ${SIZE_MB} MB with ${MATCHES} matches; load average at start ${load()}`];
try {
  await app.cmd('POST', '/timeouts', { script: 600000 });
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h1') !== null", { timeoutMs: 60000 });
  await openAndWait(app, files.huge, 'huge.md');
  await app.executeScript("document.querySelector('.tab-pane.active .ProseMirror').focus()");
  for (const source of [false, true]) {
    await setSource(app, source);
    await press(app, [CTRL], ['f']);
    // (The bar searches its last query at once, which may take the focus to the document.)
    await app.waitFor("document.querySelector('.findbar .find-input') !== null");
    const input = Object.values(await app.executeScript("return document.querySelector('.findbar .find-input')"))[0];
    if (!source) await untilAllFound(app);
    for (const regex of [false, true]) {
      const on = await app.executeScript("return document.querySelector('.findbar .find-toggle.on')?.textContent ?? ''");
      if ((on === '.*') !== regex) await app.click(await byText(app, '.findbar .find-toggle', '.*'));
      const query = regex ? `${TOKEN.slice(0, -1)}[${TOKEN.slice(-1)}]` : TOKEN;
      const page = [];
      const ref = [];
      const loads = [];
      shownCounts.clear();
      stepTimes = {};
      // The search and its reference alternate, so that both see the same load.
      for (let i = 0; i < RUNS; i++) {
        page.push(await timedSearch(app, input, query));
        ref.push(await referenceSearch(app, regex));
        loads.push(loadavg()[0]);
      }
      const p = median(page);
      const r = median(ref);
      console.log(`  runs: ${page.map((x) => x.toFixed(0)).join(', ')} ms; bare: ${ref.map((x) => x.toFixed(0)).join(', ')} ms`);
      console.log(`  steps in the page (median ms): ${stepLine()}`);
      out.push(`find, ${SIZE_MB} MB, counter ${[...shownCounts].join(', ')}, ${source ? 'source mode' : 'rich editor'}, ${regex ? 'regular expression' : 'plain'}: ${ms(p)} vs bare loop ${ms(r)} -> ratio ${(p / r).toFixed(1)} (goal ${regex ? 10 : 3}), load ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
      console.log(out[out.length - 1]);
    }
    await press(app, [], ['\uE00C']);
    await app.waitFor("document.querySelector('.findbar') === null");
  }
  await setSource(app, false);
  if (FIND_ONLY) throw new Done();

  const lat = {};
  for (const [name, file] of [
    ['small', files.small],
    ['big', files.big],
  ]) {
    await openAndWait(app, file, `${name}.md`);
    await setSource(app, true);
    lat[name] = await typeKeys(app, 100);
    await setSource(app, false);
  }
  const s = lat.small;
  const b = lat.big;
  out.push(
    `source mode keystroke to frame (100 keys): 1 MB median ${ms(median(b))}, p90 ${ms(quantile(b, 0.9))} | 2 KB median ${ms(median(s))}, p90 ${ms(quantile(s, 0.9))} -> ratios ${(median(b) / median(s)).toFixed(2)} / ${(quantile(b, 0.9) / quantile(s, 0.9)).toFixed(2)}, load ${load()}`,
  );
  console.log(out[out.length - 1]);
} catch (e) {
  if (!(e instanceof Done)) throw e;
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
console.log('\n' + out.join('\n'));
