// Page-level read and save of a 64 MiB document in the real app, each as a
// ratio to the same command run in the host alone (build/document_commands_bench,
// the dispatcher in one process without the web view), measured alternately
// in one run on the same file. The page figure is the time of one
// `invoke('read_text_file')` or `invoke('write_text_file')` promise in the page,
// text in hand (decoding and encoding of the text in the page included).
// Beside them it prints each one's floor in this engine: the decode of the
// same bytes, and one encode of the same text, already in the page.
// Run under Xvfb after a full build:
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/page_documents_bench.mjs [runs]
// HOST_BENCH overrides the reference program's path.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { launchApp } from '../tests/e2e/lib/app.mjs';
import { cpuMs, largeText, TEXT_LINE } from './page_text.mjs';

const RUNS = Number(process.argv[2] || 5);
const APP = process.env.VANTOREL_BIN;
if (!APP) throw new Error('VANTOREL_BIN is not set');
const HOST_BENCH = process.env.HOST_BENCH || join(dirname(APP), 'document_commands_bench');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(join(tmpdir(), 'vantorel-page-bench-'));
const file = join(dir, 'doc.md');
const doc = largeText();
writeFileSync(file, doc);

const app = await launchApp();
const page = { read: [], save: [] };
const host = { read: [], save: [], handed: [] };
// The load average after each run, printed beside the ratios.
const loads = [];
// The floor of any read through the page: the engine turning the same bytes,
// already in the page's own memory, into one string.
const floor = [];
const encodeFloor = [];
const cpu = { read: { page: [], host: [] }, save: { page: [], host: [] } };
try {
  await app.cmd('POST', '/timeouts', { script: 600000 });
  await app.waitFor("document.querySelector('#root') !== null && document.querySelector('#root').childElementCount > 0");
  const pids = { page: app.webProcessPids()[0], host: app.appPids[0] };
  // One page call, its time in the page and each process's CPU time.
  const measured = async (what, script, args) => {
    const before = { page: cpuMs(pids.page), host: cpuMs(pids.host) };
    page[what].push(await app.executeAsync(script, args));
    for (const p of ['page', 'host']) cpu[what][p].push(cpuMs(pids[p]) - before[p]);
  };
  for (let i = 0; i < RUNS; i++) {
    await measured(
      'read',
      `const [path] = arguments;
       return (async () => {
         const t0 = performance.now();
         window.__benchDoc = (await window.__VANTOREL_SHELL__.invoke('read_text_file', { path })).content;
         return performance.now() - t0;
       })();`,
      [file],
    );
    await measured(
      'save',
      `const [target] = arguments;
       return (async () => {
         // The read leaves the text as the engine's join of its decoded
         // pieces; any first use (the editor's parse) makes it one flat
         // string, so that is done here, off the clock, as the editor's own
         // text would be at a save.
         window.__benchDoc.indexOf('\\u0001');
         const t0 = performance.now();
         await window.__VANTOREL_SHELL__.invoke('write_text_file', { path: target, content: window.__benchDoc, keepBom: false });
         return performance.now() - t0;
       })();`,
      [join(dir, 'page-saved.md')],
    );
    floor.push(
      await app.executeAsync(
        `const [b64line, size] = arguments;
         const line = Uint8Array.from(atob(b64line), (c) => c.charCodeAt(0));
         const bytes = new Uint8Array(size);
         for (let i = 0; i < size; i += line.length) bytes.set(line, i);
         // In 4 MiB pieces, joined as they come, as the page's own read
         // does: the engine decodes one very large buffer far slower.
         const t0 = performance.now();
         const decoder = new TextDecoder('utf-8');
         let text = '';
         for (let at = 0; at < bytes.length; at += 4 << 20) {
           text += decoder.decode(bytes.subarray(at, at + (4 << 20)), { stream: at + (4 << 20) < bytes.length });
         }
         const ms = performance.now() - t0;
         return text.length > 0 ? ms : -1;`,
        [TEXT_LINE.toString('base64'), doc.length],
      ),
    );
    // The floor of any save through the page: the engine turning the same
    // text, already one flat string, into UTF-8 in one call, into a buffer
    // the page already holds.
    encodeFloor.push(
      await app.executeScript(
        `const text = window.__benchDoc;
         const out = (window.__benchOut ||= new Uint8Array(3 * text.length));
         const t0 = performance.now();
         const { written } = new TextEncoder().encodeInto(text, out);
         const ms = performance.now() - t0;
         return written > 0 ? ms : -1;`,
      ),
    );
    const h = JSON.parse(execFileSync(HOST_BENCH, [file, join(dir, 'host-saved.md'), '1'], { encoding: 'utf8' }));
    host.read.push(h.readMs);
    host.save.push(h.saveMs);
    if (h.handedSaveMs !== undefined) host.handed.push(h.handedSaveMs);
    loads.push(loadavg()[0]);
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}

console.log(
  `read floor: the same 64 MiB, already in the page, decoded in the same pieces ${median(floor).toFixed(0)} ms ` +
    `(${(median(floor) / median(host.read)).toFixed(1)}x the host's read alone); runs ${floor.map((x) => x.toFixed(0)).join(' ')} ms`,
);
console.log(
  `save floor: one encode of the same text already in the page ${median(encodeFloor).toFixed(0)} ms ` +
    `(${(median(encodeFloor) / median(host.save)).toFixed(1)}x the host's save alone); runs ${encodeFloor.map((x) => x.toFixed(0)).join(' ')} ms`,
);
// Each run's save against the floor measured in the same run: the ratio that
// stays meaningful on a machine whose load swings from run to run.
const saveOverFloor = page.save.map((ms, i) => ms / encodeFloor[i]);
console.log(
  `save 64 MiB against its floor: ${median(saveOverFloor).toFixed(2)}x (median of the runs' ratios; goal <= 1.5x); ` +
    `runs ${saveOverFloor.map((x) => x.toFixed(2)).join(' ')}; load ${loads.map((x) => x.toFixed(0)).join(' ')}` +
    (host.handed.length ? `; host alone from a text handed over as it is written ${median(host.handed).toFixed(1)} ms` : ''),
);
for (const what of ['read', 'save']) {
  const p = median(page[what]);
  const h = median(host[what]);
  console.log(
    `${what} 64 MiB: page ${p.toFixed(0)} ms, host alone ${h.toFixed(1)} ms, ratio ${(p / h).toFixed(1)}x (goal <= 3x); ` +
      `page runs ${page[what].map((x) => x.toFixed(0)).join(' ')} ms; ` +
      `CPU of the page process ${median(cpu[what].page).toFixed(0)} ms, of the host ${median(cpu[what].host).toFixed(0)} ms`,
  );
}
