// A writer's document opened on a machine starved by busy programs: whether it
// opens in the editor or falls back to the read-only text view ("文档过于复杂"),
// and how long it took, for one or more builds alternately, with the load
// average beside each run. The bench starts its own busy loops (HOGS, 24 by
// default) and ends them, by their process ids, when it is done.
//   VANTOREL_BINS="after=build/vantorel before=/tmp/before/vantorel" HOGS=24 SIZE=1e6 \
//     xvfb-run -a -s "-screen 0 1600x1000x24" node bench/starved_parse_bench.mjs [rounds]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { openedAs } from '../tests/e2e/hostile_documents_docs.mjs';
import { launchApp, runLaterStart } from '../tests/e2e/lib/app.mjs';
import { loadAverage, writerDocument } from './writer_document.mjs';

const bins = (process.env.VANTOREL_BINS || `current=${process.env.VANTOREL_BIN}`).split(/\s+/).filter(Boolean).map((s) => s.split('='));
const rounds = Number(process.argv[2] || 2);
const hogCount = Number(process.env.HOGS ?? 24);
const size = Number(process.env.SIZE || 1e6);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

const dir = mkdtempSync(join(tmpdir(), 'vantorel-starved-'));
const file = 'writer.md';
writeFileSync(join(dir, file), writerDocument(size));

const hogs = [];
const endHogs = () => {
  for (const h of hogs.splice(0)) {
    try {
      process.kill(h.pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
};
process.on('exit', endHogs);
process.on('SIGINT', () => process.exit(130));

try {
  for (let i = 0; i < hogCount; i++) hogs.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  // let the load average climb
  await delay(Number(process.env.WARM_MS ?? 60_000));
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 === 0 ? bins : [...bins].reverse();
    for (const [label, bin] of order) {
      process.env.VANTOREL_BIN = bin;
      const app = await launchApp();
      try {
        await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the first document', timeoutMs: 600_000 });
        const t0 = Date.now();
        const started = await runLaterStart(app, [join(dir, file)]);
        if (started.code !== 0) throw new Error(started.stderr);
        const how = await app.waitFor(openedAs(file), { what: `${file} open`, timeoutMs: 1_200_000 });
        console.log(`${label}\tround ${r}\t${hogCount} hogs\t${(size / 1e6).toFixed(1)} MB opened ${how === 'plain' ? 'AS PLAIN TEXT' : 'in the editor'} after ${((Date.now() - t0) / 1000).toFixed(1)} s\t${loadAverage()}`);
      } finally {
        await app.close();
      }
    }
  }
} finally {
  endHogs();
  rmSync(dir, { recursive: true, force: true });
}
