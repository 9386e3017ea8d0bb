// Background duties of a window in the real app, against the page's frame
// budget of 16 ms:
//   - a snapshot tick that writes 20 drafts of 1 MB each, and one of 10 MB
//     (just under the database's limit): the time the page's thread is held
//     while the tick hands the drafts to the host (in all, and the longest
//     single draft: the tick gives each draft a task of its own), and the
//     time until the host has stored them all in the app database;
//   - a watch tick over 50 open files: 50 file-state queries one after
//     another, as the watch makes them (wall time and page-thread time).
// Run under Xvfb after a full build:
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/persistence_bench.mjs [runs]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchApp } from '../tests/e2e/lib/app.mjs';

const RUNS = Number(process.argv[2] || 5);
const dir = mkdtempSync(join(tmpdir(), 'vantorel-persist-bench-'));
const paths = Array.from({ length: 50 }, (_, i) => join(dir, `f${i}.md`));
for (const p of paths) writeFileSync(p, '# x\n\ntext\n');

const app = await launchApp();
await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The tick's page-side work: for each dirty tab, one db_recovery_save with its
// content (the bridge serialises the arguments on the page's thread).
async function snapshot(count, bytes) {
  return app.executeAsync(
    `const [count, bytes] = arguments;
     return (async () => {
     const line = 'Markdown 段落 with some text.\\n';
     const body = line.repeat(Math.ceil(bytes / new TextEncoder().encode(line).length));
     const text = (i) => (i + body).slice(0, bytes - 8);
     const contents = Array.from({ length: count }, (_, i) => text(i));
     const s = window.__VANTOREL_SHELL__;
     const t0 = performance.now();
     let page = 0;
     let longest = 0;
     const pending = contents.map((content, i) => {
       const a = performance.now();
       const p = s.invoke('db_recovery_save', { docKey: 'bench:' + i, path: null, title: 'b', content, updatedAt: Date.now() });
       const held = performance.now() - a;
       page += held;
       longest = Math.max(longest, held);
       return p;
     });
     await Promise.all(pending);
     const total = performance.now() - t0;
     await Promise.all(contents.map((_, i) => s.invoke('db_recovery_delete', { docKey: 'bench:' + i })));
     return { page, longest, total };
     })();`,
    [count, bytes],
  );
}

async function watchTick() {
  return app.executeAsync(
    `const paths = arguments[0];
     return (async () => {
     const s = window.__VANTOREL_SHELL__;
     let page = 0;
     const t0 = performance.now();
     for (const path of paths) {
       const a = performance.now();
       const p = s.invoke('stat_file', { path });
       page += performance.now() - a;
       await p;
     }
     return { page, total: performance.now() - t0 };
     })();`,
    [paths],
  );
}

const report = (name, rows) => {
  const page = median(rows.map((r) => r.page));
  const total = median(rows.map((r) => r.total));
  const longest = rows[0].longest === undefined ? '' : `, longest single hand-over ${median(rows.map((r) => r.longest)).toFixed(2)} ms`;
  console.log(
    `${name}: page thread ${page.toFixed(2)} ms in all (${(page / 16).toFixed(2)} frames of 16 ms)${longest}, until stored/answered ${total.toFixed(1)} ms`,
  );
};

try {
  const rows20 = [];
  const rows10 = [];
  const rowsWatch = [];
  for (let i = 0; i < RUNS; i++) {
    rows20.push(await snapshot(20, 1_000_000));
    rows10.push(await snapshot(1, 10_000_000));
    rowsWatch.push(await watchTick());
  }
  console.log(`median of ${RUNS} runs`);
  report('snapshot tick, 20 dirty tabs of 1 MB', rows20);
  report('snapshot tick, one dirty tab of 10 MB', rows10);
  report('watch tick, 50 open files', rowsWatch);
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
