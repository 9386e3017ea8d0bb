// Memory of the real app (WebKitGTK under Xvfb) around 20 tabs of 1 MB:
// the proportional set size (PSS) of all its processes (the host and its web
// processes) with the window settled, with 20 writer's documents of 1 MB
// open, and then 5 s and 30 s after all 20 tabs were closed, against the
// figure before they were opened (goal: back within 50 MiB). The load average
// is printed beside the figures.
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/memory_tabs_bench.mjs [tabs]
import { readFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { loadAverage, writerDocument } from './writer_document.mjs';

const TABS = Number(process.argv[2] || 20);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const MiB = 1024 * 1024;

const dir = mkdtempSync(join(tmpdir(), 'vantorel-memory-bench-'));
const base = writerDocument(1e6);
// Each file differs from the others, so no two tabs can share their text.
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

const app = await launchApp();
const pids = () => [...app.appPids, ...app.webProcessPids()];
const pss = () => pssOf(pids());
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

const out = {};
try {
  await app.cmd('POST', '/timeouts', { script: 600000 });
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h1') !== null", { timeoutMs: 60000 });
  const tabsBefore = await app.executeScript("return document.querySelectorAll('.tab').length");
  await settle();
  await delay(5000);
  out.before = pss();
  for (const [i, file] of files.entries()) {
    const r = await runLaterStart(app, [file]);
    if (r.code !== 0) throw new Error(`opening ${file}: ${r.stderr}`);
    await app.waitFor(
      `document.querySelectorAll('.tab').length === ${tabsBefore + i + 1} &&
       document.querySelector('.tab-pane.active .ProseMirror table') !== null &&
       document.querySelector('.tab-pane.active .pane-loading, .tab-pane.active .pane-loading-badge') === null`,
      { what: `tab ${i + 1} loaded`, timeoutMs: 300000 },
    );
  }
  await settle();
  out.open = pss();
  out.openLoad = loadAverage();
  // Close the 20 document tabs, newest first, each with its close button.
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
  out.after5 = pss();
  await delay(25000);
  out.after30 = pss();
  out.load = loadAverage();
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}

console.log(`PSS of all processes, ${TABS} tabs of 1 MB:`);
console.log(`  before ${mib(out.before)} | open ${mib(out.open)} (${out.openLoad})`);
console.log(
  `  closed, 5 s: ${mib(out.after5)} (+${mib(out.after5 - out.before)}) | 30 s: ${mib(out.after30)} ` +
    `(+${mib(out.after30 - out.before)}; goal <= +50 MiB) (${out.load})`,
);
