// Documents that are costly to parse, opened one after the other in the real
// app under Xvfb (WebKitGTK): for each, how it opened, the time from the later
// start that hands the file over until it is open, and the slowest script call
// answered while it opened (how long the window was held), against round trips
// to the idle window measured just before. The goal: no call held longer than
// 2 s on an idle machine (the end-to-end test only checks that the window
// keeps answering at all).
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/hostile_documents_bench.mjs
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { DOCUMENTS, openedAs } from '../tests/e2e/hostile_documents_docs.mjs';
import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';

const GOAL_MS = 2000;
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

async function idleRoundTrip(app) {
  let slowest = 0;
  for (let i = 0; i < 5; i++) {
    const t0 = Date.now();
    await app.executeScript('return 1;');
    slowest = Math.max(slowest, Date.now() - t0);
  }
  return slowest;
}

const dir = mkdtempSync(join(tmpdir(), 'vantorel-hostile-bench-'));
const app = await launchApp();
let over = 0;
try {
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the welcome tab' });
  console.log('document\tKB\topens as\topen ms\tslowest call ms\tidle call ms\tratio');
  for (const d of DOCUMENTS) {
    const path = join(dir, d.file);
    writeFileSync(path, d.text);
    const idle = await idleRoundTrip(app);
    const t0 = Date.now();
    const started = await runLaterStart(app, [path]);
    if (started.code !== 0) throw new Error(started.stderr);
    let slowest = 0;
    let how = null;
    while (!how) {
      const c0 = Date.now();
      how = await app.executeScript(`return ${openedAs(d.file)};`);
      slowest = Math.max(slowest, Date.now() - c0);
      if (!how && Date.now() - t0 > 600_000) how = 'timeout';
      if (!how) await delay(30);
    }
    if (!d.editor && slowest > GOAL_MS) over++;
    const row = [d.file, Math.round(d.text.length / 1024), how, Date.now() - t0, slowest, idle, (slowest / Math.max(1, idle)).toFixed(1)];
    console.log(row.join('\t'));
  }
  console.log(`costly documents whose open held the window over ${GOAL_MS} ms: ${over}`);
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
