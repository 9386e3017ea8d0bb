// A page save of a 64 MiB document against the engine's encode floor, in the
// real app, for this build and a reference build open at the same time.
// Rounds alternate which app goes first; in each round each app saves once
// (`invoke('write_text_file')` with the text already in the page) and then
// encodes the same text once with `encodeInto` into a buffer it already holds
// (the floor). Printed per app: the median of the rounds' save / floor (goal
// <= 1.5x), the save and floor medians, the part of the save the page spends
// before `invoke` returns (its own encode and writes) and the tail after it
// (what is left once the page has handed over its last piece), and each
// process's CPU time; then the median of the rounds' this / reference save,
// and the load average after each round. Read ratios, not times: the machine
// is shared.
// Run under Xvfb after building both:
//   VANTOREL_BIN=build/vantorel BASE_BIN=/path/to/reference/vantorel \
//     tests/e2e/lib/on_private_display.sh node bench/page_save_bench.mjs [rounds]
// Without BASE_BIN only this build is measured.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchApp } from '../tests/e2e/lib/app.mjs';
import { cpuMs, largeText } from './page_text.mjs';

const ROUNDS = Number(process.argv[2] || 12);
const bins = { this: process.env.VANTOREL_BIN, base: process.env.BASE_BIN };
if (!bins.this) throw new Error('VANTOREL_BIN is not set');
const builds = bins.base ? ['base', 'this'] : ['this'];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(join(tmpdir(), 'vantorel-page-save-bench-'));
const file = join(dir, 'doc.md');
const doc = largeText();
writeFileSync(file, doc);

const apps = {};
const res = {};
const loads = [];
try {
  for (const k of builds) {
    process.env.VANTOREL_BIN = bins[k];
    apps[k] = await launchApp();
    res[k] = { save: [], sync: [], floor: [], hostCpu: [], pageCpu: [] };
    const app = apps[k];
    await app.cmd('POST', '/timeouts', { script: 600000 });
    await app.waitFor(
      "document.querySelector('#root') !== null && document.querySelector('#root').childElementCount > 0",
    );
    await app.executeAsync(
      `const [path] = arguments; return (async () => {
        window.__benchDoc = (await window.__VANTOREL_SHELL__.invoke('read_text_file', { path })).content;
        return window.__benchDoc.length; })();`,
      [file],
    );
  }
  for (let r = 0; r < ROUNDS; r++) {
    const order = r % 2 ? [...builds].reverse() : builds;
    for (const k of order) {
      const app = apps[k];
      const pids = { page: app.webProcessPids()[0], host: app.appPids[0] };
      const before = { page: cpuMs(pids.page), host: cpuMs(pids.host) };
      const [save, sync] = await app.executeAsync(
        `const [target] = arguments; return (async () => {
          const t0 = performance.now();
          const p = window.__VANTOREL_SHELL__.invoke('write_text_file', { path: target, content: window.__benchDoc, keepBom: false });
          const t1 = performance.now();
          await p;
          return [performance.now() - t0, t1 - t0]; })();`,
        [join(dir, `${k}-saved.md`)],
      );
      res[k].pageCpu.push(cpuMs(pids.page) - before.page);
      res[k].hostCpu.push(cpuMs(pids.host) - before.host);
      const floor = await app.executeScript(`const text = window.__benchDoc;
        const out = (window.__benchOut ||= new Uint8Array(3 * text.length));
        const t0 = performance.now();
        const { written } = new TextEncoder().encodeInto(text, out);
        const ms = performance.now() - t0;
        return written === ${doc.length} ? ms : -1;`);
      if (floor < 0) throw new Error(`${k}: the floor's encode gave another length`);
      res[k].save.push(save);
      res[k].sync.push(sync);
      res[k].floor.push(floor);
    }
    loads.push(loadavg()[0]);
    const round = builds
      .map((k) => `${k} ${res[k].save.at(-1).toFixed(0)} (page ${res[k].sync.at(-1).toFixed(0)}) / ${res[k].floor.at(-1).toFixed(0)}`)
      .join('; ');
    console.log(`round ${r}: save (page part) / floor ms: ${round}; load ${loads.at(-1).toFixed(1)}`);
  }
  for (const k of builds) {
    if (!readFileSync(join(dir, `${k}-saved.md`)).equals(doc)) throw new Error(`${k}: the saved file differs from the text`);
  }
} finally {
  for (const k of builds) await apps[k]?.close();
  rmSync(dir, { recursive: true, force: true });
}
for (const k of builds) {
  const x = res[k];
  const ratios = x.save.map((s, i) => s / x.floor[i]);
  const tails = x.save.map((s, i) => s - x.sync[i]);
  console.log(
    `${k}: save / floor ${median(ratios).toFixed(2)}x (median of the rounds; goal <= 1.5x), ratio of medians ` +
      `${(median(x.save) / median(x.floor)).toFixed(2)}x; save ${median(x.save).toFixed(0)} ms, floor ` +
      `${median(x.floor).toFixed(0)} ms; page part ${median(x.sync).toFixed(0)} ms, tail ${median(tails).toFixed(0)} ms; ` +
      `CPU per save: host ${median(x.hostCpu).toFixed(0)} ms, page ${median(x.pageCpu).toFixed(0)} ms`,
  );
  console.log(`${k}: rounds' save / floor ${ratios.map((v) => v.toFixed(2)).join(' ')}`);
  console.log(`${k}: rounds' tails ms ${tails.map((v) => v.toFixed(0)).join(' ')}`);
}
if (bins.base) {
  const per = res.this.save.map((s, i) => s / res.base.save[i]);
  console.log(`this / base save: ${median(per).toFixed(2)} (median of the rounds); ${per.map((v) => v.toFixed(2)).join(' ')}`);
}
console.log(`load after each round: ${loads.map((v) => v.toFixed(1)).join(' ')}`);
