// Page-level read and save of a 64 MiB document in the real app, each as a
// ratio to the same command run in the host alone (build/document_commands_bench,
// the dispatcher in one process without the web view), measured alternately
// in one run on the same file. The page figure is the time of one
// `invoke('read_text_file')` or `invoke('write_text_file')` promise in the page,
// text in hand (decoding and encoding of the text in the page included).
// Run under Xvfb after a full build:
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/page_documents_bench.mjs [runs]
// HOST_BENCH overrides the reference program's path.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { launchApp } from '../tests/e2e/lib/app.mjs';

const RUNS = Number(process.argv[2] || 5);
const APP = process.env.VANTOREL_BIN;
if (!APP) throw new Error('VANTOREL_BIN is not set');
const HOST_BENCH = process.env.HOST_BENCH || join(dirname(APP), 'document_commands_bench');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(join(tmpdir(), 'vantorel-page-bench-'));
const file = join(dir, 'doc.md');
// 64 MiB of UTF-8: CJK prose with ASCII markup, 64 bytes a line.
const line = Buffer.from('## 文档标题 **markdown** text, `code` 编辑器保存 ok...\n', 'utf8');
if (line.length !== 64) throw new Error(`line of ${line.length} bytes`);
const doc = Buffer.allocUnsafe(64 << 20);
for (let i = 0; i < doc.length; i += 64) line.copy(doc, i);
writeFileSync(file, doc);

const app = await launchApp();
const page = { read: [], save: [] };
const host = { read: [], save: [] };
try {
  await app.cmd('POST', '/timeouts', { script: 600000 });
  await app.waitFor("document.querySelector('#root') !== null && document.querySelector('#root').childElementCount > 0");
  for (let i = 0; i < RUNS; i++) {
    const r = await app.executeAsync(
      `const [path, target] = arguments;
       return (async () => {
         const S = window.__VANTOREL_SHELL__;
         const t0 = performance.now();
         const f = await S.invoke('read_text_file', { path });
         const t1 = performance.now();
         await S.invoke('write_text_file', { path: target, content: f.content, keepBom: false });
         const t2 = performance.now();
         return { read: t1 - t0, save: t2 - t1 };
       })();`,
      [file, join(dir, 'page-saved.md')],
    );
    page.read.push(r.read);
    page.save.push(r.save);
    const h = JSON.parse(execFileSync(HOST_BENCH, [file, join(dir, 'host-saved.md'), '1'], { encoding: 'utf8' }));
    host.read.push(h.readMs);
    host.save.push(h.saveMs);
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}

for (const what of ['read', 'save']) {
  const p = median(page[what]);
  const h = median(host[what]);
  console.log(
    `${what} 64 MiB: page ${p.toFixed(0)} ms, host alone ${h.toFixed(1)} ms, ratio ${(p / h).toFixed(1)}x (goal <= 3x); ` +
      `page runs ${page[what].map((x) => x.toFixed(0)).join(' ')} ms`,
  );
}
