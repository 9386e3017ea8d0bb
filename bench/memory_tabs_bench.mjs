// Memory of the real app (WebKitGTK under Xvfb) around tabs of 1 MB: the
// proportional set size (PSS) of all its processes (the host and its web
// processes) with the window settled, with 20 writer's documents of 1 MB
// open, and then 5 s and 30 s after all 20 tabs were closed, against the
// figure before they were opened (goal: back within 50 MiB). The load average
// is printed beside the figures.
//
// It also says what the page still holds of the closed tabs: each tab's
// document tree and editor element is watched (a FinalizationRegistry in the
// page), and after the last round the page is made to collect (garbage is
// allocated until every watched object is gone or a bound is reached). With
// After 30 s the page process is asked for one more thorough release by hand:
// what that gives back was garbage the app's own release after the close did
// not reach (a release that ran too early, or one that never ran). The page
// processes' memory is split by kind of mapping (the engine's heaps and the C
// heap are anonymous memory; files are code and fonts).
// ROUNDS=2 the same tabs are opened and closed again, which shows whether the
// memory freed by the first round is reused (PSS grows less the second time)
// or grows again.
// WARMUP=1 first opens and closes one small writer's document (50 KB), so that
// "before" already holds what any first document costs once (the editor's
// code for tables, code blocks and their languages, fonts of the text, the
// engine's caches): the figures after the close then say what the 1 MB
// documents left, apart from that one-time cost.
// "open" is taken as soon as the last tab's page has settled, and again 10 s
// later ("open, settled"), after the app's own release after a long load has
// run: the second is what the open document holds.
// SPLIT=1 then asks the page process, by hand, for a collection of the page's
// heap and after it for a thorough release, and prints PSS after each: what
// the first gives back was the page's garbage, what the second gives back
// the engine's caches, compiled code and the workers' heaps (it changes what
// the later figures start from: use it for that breakdown alone).
// PSS counts a share of every library page that other programs map too (other
// copies of the app, or other programs built on the same web engine): when
// they start or end, the app's PSS moves by tens of megabytes without the app
// doing anything (and its private memory too: a page that no other process
// maps any more becomes private). So the figures also give the memory not
// backed by files (anonymous memory and the C heap of all the processes),
// which only the app's own work moves.
// DOC_MB sets the size of each document (1 MB by default): with one tab of
// 10 MB, "open" is the memory with a 10 MB document open against the window
// before it.
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/memory_tabs_bench.mjs [tabs]
import { readFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { WATCH_ACTIVE_PANE, collectWatched } from '../tests/e2e/lib/memory_probe.mjs';
import { loadAverage, writerDocument } from './writer_document.mjs';

const TABS = Number(process.argv[2] || 20);
const ROUNDS = Number(process.env.ROUNDS || 1);
const DOC_MB = Number(process.env.DOC_MB || 1);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const MiB = 1024 * 1024;

const dir = mkdtempSync(join(tmpdir(), 'vantorel-memory-bench-'));
const base = writerDocument(DOC_MB * 1e6);
// Each file differs from the others, so no two tabs can share their text.
const warmupFile = join(dir, 'warm-up.md');
writeFileSync(warmupFile, `# 预热\n\n${writerDocument(50e3)}`);
const files = Array.from({ length: TABS }, (_, i) => {
  const path = join(dir, `doc-${String(i).padStart(2, '0')}.md`);
  writeFileSync(path, `# 文档 ${i}\n\n${base}`);
  return path;
});

// PSS in bytes of the process and everything it started.
function pssOf(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// PSS in bytes of the processes' mappings by kind: anonymous memory, the C
// heap ([heap]) and mapped files.
function pssByKind(pids) {
  const out = { anon: 0, heap: 0, files: 0 };
  for (const pid of pids) {
    let text = '';
    try {
      text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    } catch {
      continue;
    }
    let kind = 'anon';
    for (const line of text.split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
      if (head) {
        const name = head[1];
        kind = name === '[heap]' ? 'heap' : name.startsWith('/') ? 'files' : 'anon';
        continue;
      }
      const m = /^Pss:\s+(\d+) kB/.exec(line);
      if (m) out[kind] += Number(m[1]) * 1024;
    }
  }
  return out;
}

const app = await launchApp();
const pids = () => [...app.appPids, ...app.webProcessPids()];
const pss = () => pssOf(pids());
// The memory of all the processes not backed by files.
const unbacked = () => {
  const k = pssByKind(pids());
  return k.anon + k.heap;
};
const mib = (b) => `${(b / MiB).toFixed(0)} MiB`;
// Waits until the page's frames come on time again (its work has settled).
const settle = () =>
  app.executeAsync(`return (async () => {
    const until = performance.now() + 120000;
    let quiet = 0;
    while (quiet < 10 && performance.now() < until) {
      const t0 = performance.now();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      quiet = performance.now() - t0 < 40 ? quiet + 1 : 0;
    }
  })();`);

// Watches the active pane's document tree and editor element.
const watchActive = (label) => app.executeScript(WATCH_ACTIVE_PANE, [label]);
// Makes the page collect (at most 300 rounds of 4 MB); the labels still alive.
const collectAndCount = () => app.executeAsync(collectWatched(300));

// The page process's release, asked for by hand; false where the app has none.
const releaseByHand = (thorough) =>
  app.executeAsync(`return new Promise((done) => {
    const release = window.__vantorelReleaseMemory;
    if (typeof release !== 'function') return done(false);
    release(${thorough}, () => done(true));
  });`);

const out = { rounds: [] };
try {
  await app.cmd('POST', '/timeouts', { script: 600000 });
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h1') !== null", { timeoutMs: 60000 });
  const tabsBefore = await app.executeScript("return document.querySelectorAll('.tab').length");
  if (process.env.WARMUP === '1') {
    const started = await runLaterStart(app, [warmupFile]);
    if (started.code !== 0) throw new Error(`opening ${warmupFile}: ${started.stderr}`);
    await app.waitFor(
      `document.querySelectorAll('.tab').length === ${tabsBefore + 1} &&
       document.querySelector('.tab-pane.active .ProseMirror table') !== null`,
      { what: 'the warm-up document loaded', timeoutMs: 120000 },
    );
    await settle();
    await app.executeScript(
      `const tabs = [...document.querySelectorAll('.tab')];
       tabs[tabs.length - 1].querySelector('.tab-close').click();`,
    );
    await app.waitFor(`document.querySelectorAll('.tab').length === ${tabsBefore}`, { what: 'the warm-up tab closed' });
    // The release after the close (1.5 s after it) has run by then.
    await delay(5000);
  }
  await settle();
  await delay(5000);
  out.before = pss();
  out.unbackedBefore = unbacked();
  out.kindsBefore = pssByKind(app.webProcessPids());
  out.hostBefore = pssOf(app.appPids);
  for (let round = 1; round <= ROUNDS; round++) {
    const r = {};
    for (const [i, file] of files.entries()) {
      const started = await runLaterStart(app, [file]);
      if (started.code !== 0) throw new Error(`opening ${file}: ${started.stderr}`);
      await app.waitFor(
        `document.querySelectorAll('.tab').length === ${tabsBefore + i + 1} &&
         document.querySelector('.tab-pane.active .ProseMirror table') !== null &&
         document.querySelector('.tab-pane.active .pane-loading, .tab-pane.active .pane-loading-badge') === null`,
        { what: `tab ${i + 1} loaded`, timeoutMs: 300000 * DOC_MB },
      );
      await settle();
      await watchActive(`round ${round} tab ${i + 1}`);
    }
    await settle();
    r.open = pss();
    r.openLoad = loadAverage();
    await delay(10000);
    r.openSettled = pss();
    r.unbackedOpenSettled = unbacked();
    r.kindsOpen = pssByKind(app.webProcessPids());
    r.hostOpen = pssOf(app.appPids);
    r.openSettledLoad = loadAverage();
    if (process.env.SPLIT === '1') {
      r.split = [];
      for (const thorough of [false, true]) {
        await releaseByHand(thorough);
        await delay(3000);
        r.split.push({ thorough, pss: pss(), kinds: pssByKind(app.webProcessPids()) });
      }
    }
    // Close the document tabs, newest first, each with its close button.
    for (let i = 0; i < TABS; i++) {
      await app.executeScript(
        `const tabs = [...document.querySelectorAll('.tab')];
         tabs[tabs.length - 1].querySelector('.tab-close').click();`,
      );
      await app.waitFor(`document.querySelectorAll('.tab').length === ${tabsBefore + TABS - i - 1}`, {
        what: `tab ${TABS - i} closed`,
      });
    }
    await settle();
    await delay(5000);
    r.after5 = pss();
    await delay(25000);
    r.after30 = pss();
    r.unbackedAfter30 = unbacked();
    r.web30 = pssOf(app.webProcessPids());
    r.kinds30 = pssByKind(app.webProcessPids());
    r.load = loadAverage();
    // One more thorough release, by hand.
    r.released = await releaseByHand(true);
    await delay(3000);
    r.afterRelease = pss();
    r.kindsAfterRelease = pssByKind(app.webProcessPids());
    // The garbage that makes the page collect grows its heap: only after the
    // last round, so that a later round's figures show reuse of what was freed.
    if (round === ROUNDS) {
      r.alive = await collectAndCount();
      await delay(5000);
      r.collected = pss();
      r.unbackedCollected = unbacked();
    }
    out.rounds.push(r);
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}

const kinds = (k) => `anonymous ${mib(k.anon)}, C heap ${mib(k.heap)}, files ${mib(k.files)}`;
const warm = process.env.WARMUP === '1' ? ' (after a 50 KB document was opened and closed)' : '';
console.log(`PSS of all processes, ${TABS} tabs of ${DOC_MB} MB, before${warm}: ${mib(out.before)}`);
console.log(`  host before ${mib(out.hostBefore)}; page processes before: ${kinds(out.kindsBefore)}`);
console.log(`  memory not backed by files (anonymous and C heap, all processes) before: ${mib(out.unbackedBefore)}`);
for (const [i, r] of out.rounds.entries()) {
  const plus = (b) => `${mib(b)} (+${mib(b - out.before)})`;
  const unbackedPlus = (b) => `${mib(b)} (+${mib(b - out.unbackedBefore)})`;
  console.log(`round ${i + 1}: open ${plus(r.open)} (${r.openLoad})`);
  console.log(`  open, settled (10 s later): ${plus(r.openSettled)} (${r.openSettledLoad})`);
  console.log(`    host ${mib(r.hostOpen)}; page processes: ${kinds(r.kindsOpen)}; not backed by files ${unbackedPlus(r.unbackedOpenSettled)}`);
  for (const step of r.split ?? []) {
    const what = step.thorough ? 'then a thorough release' : 'the page collected by hand';
    console.log(`    ${what}: ${plus(step.pss)} (page processes: ${kinds(step.kinds)})`);
  }
  console.log(`  closed, 5 s: ${plus(r.after5)} | 30 s: ${plus(r.after30)} (goal <= +50 MiB) (${r.load})`);
  console.log(`  of which the page processes: ${mib(r.web30)} (${kinds(r.kinds30)}); not backed by files, 30 s: ${unbackedPlus(r.unbackedAfter30)}`);
  if (r.released) {
    console.log(`  after one more release by hand: ${plus(r.afterRelease)} (page processes: ${kinds(r.kindsAfterRelease)})`);
  }
  if (!r.alive) continue;
  console.log(`  after the page collected: ${plus(r.collected)}; not backed by files ${unbackedPlus(r.unbackedCollected)}`);
  console.log(`  closed tabs' trees and editor elements still alive: ${r.alive.length ? r.alive.join(', ') : 'none'}`);
}
