// A soak of large documents on a starved machine: several copies of the real
// app (each on a display of its own), beside CPU hogs, each open two large
// documents at once (one loads in a hidden tab), type near the top of each,
// save, and compare the saved file with the original plus what was typed. A
// load that loses blocks shows as a saved file that lacks them, or (since the
// load checks what it appended) as a document left read-only with the load
// error; a document the machine was too slow to parse opens as plain text.
// Losses were seen only at a load average of 50-80 on 8 cores, so the run is
// slow and its outcome a count, not a pass or fail.
//   VANTOREL_BIN=build/vantorel node bench/large_load_soak.mjs [apps=6] [hogs=24] [rounds=1]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const E = join(here, '..', 'tests', 'e2e');
const TARGET = 'TARGET paragraph of the large document, in *its own* words.';

async function oneApp(rounds) {
  const { CTRL, ELEMENT, END, press } = await import(join(E, 'app_helpers.mjs'));
  const { SHAPES } = await import(join(E, 'large_shapes_docs.mjs'));
  const { writersDocument } = await import(join(E, 'writers_document.mjs'));
  const { launchApp, runLaterStart } = await import(join(E, 'lib', 'app.mjs'));
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-soak-'));
  const paragraphs = SHAPES.paragraphs(30_000);
  const writers = writersDocument(350_000, TARGET);
  const report = (o) => process.stdout.write(`${JSON.stringify(o)}\n`);
  const step = (what) => process.stderr.write(`${new Date().toISOString()} ${what}\n`);
  const state = (name) => `(() => {
    const pane = document.querySelector('.tab-pane.active');
    if (!pane || document.querySelector('.tab.active .tab-title')?.textContent !== ${JSON.stringify(name)}) return null;
    if (pane.querySelector('.plain-text-view')) return 'plain';
    if (pane.querySelector('.pane-load-error')) return 'load error';
    if (pane.querySelector('.ProseMirror') && !pane.querySelector('.pane-loading, .pane-loading-badge')) return 'editor';
    return null;
  })()`;
  // The paragraph starting with `start`, scrolled to until it is drawn.
  const paragraph = (start) => `(() => {
    const p = [...document.querySelectorAll('.tab-pane.active .ProseMirror > p')].find((p) => p.textContent.startsWith(${JSON.stringify(start)}));
    if (p) return p;
    const s = document.querySelector('.tab-pane.active');
    s.scrollTop += s.clientHeight / 2;
    return null;
  })()`;
  async function typeAndSave(app, name, path, start, typed, expected) {
    const tab = await app.waitFor(`[...document.querySelectorAll('.tab-title')].find((e) => e.textContent.trim() === ${JSON.stringify(name)}) || null`, { timeoutMs: 300_000 });
    await app.executeScript('arguments[0].click()', [tab]);
    step(`${name}: waiting for it to load`);
    const how = await app.waitFor(state(name), { timeoutMs: 1_200_000 });
    step(`${name}: ${how}`);
    if (how !== 'editor') return how;
    const target = await app.waitFor(paragraph(start), { timeoutMs: 120_000 });
    await app.executeScript("arguments[0].scrollIntoView({ block: 'center' })", [target]);
    await app.click(target[ELEMENT]);
    await press(app, [], [END, ...typed]);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { timeoutMs: 120_000 });
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { timeoutMs: 120_000 });
    step(`${name}: saved`);
    const saved = readFileSync(path, 'utf8');
    if (saved === expected) return 'saved whole';
    let at = 0;
    while (at < expected.length && saved[at] === expected[at]) at++;
    return `SAVED DIFFERENT: ${saved.length} of ${expected.length} characters, first difference at ${at}: ${JSON.stringify(saved.slice(Math.max(0, at - 30), at + 30))}`;
  }
  const app = await launchApp();
  try {
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { timeoutMs: 300_000 });
    for (let round = 0; round < rounds; round++) {
      const a = join(dir, `paragraphs-${round}.md`);
      const b = join(dir, `writers-${round}.md`);
      writeFileSync(a, paragraphs);
      writeFileSync(b, writers);
      // Both at once: the one not shown loads in a hidden tab.
      await runLaterStart(app, round % 2 ? [b, a] : [a, b]);
      // Both tabs first: a tab that opens takes the window from the one shown.
      const tabs = `[...document.querySelectorAll('.tab-title')].map((e) => e.textContent.trim())`;
      await app.waitFor(`${tabs}.includes('paragraphs-${round}.md') && ${tabs}.includes('writers-${round}.md')`, { timeoutMs: 300_000 });
      const outcomes = {
        paragraphs: await typeAndSave(app, `paragraphs-${round}.md`, a, 'Paragraph 0 here.', ['Z'], paragraphs.replace('Paragraph 0 here.', 'Paragraph 0 here.Z')),
        writers: await typeAndSave(app, `writers-${round}.md`, b, 'TARGET', [...' 新词 added'], writers.replace(TARGET, `${TARGET} 新词 added`)),
      };
      report({ round, load: Number(loadavg()[0].toFixed(1)), ...outcomes });
    }
  } catch (e) {
    report({ failed: String(e.message).slice(0, 300) });
  } finally {
    await app.close();
  }
}

async function main() {
  const [apps = 6, hogs = 24, rounds = 1] = process.argv.slice(2).map(Number);
  const spinning = Array.from({ length: hogs }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  const display = join(E, 'lib', 'on_private_display.sh');
  const tally = new Map();
  try {
    await Promise.all(
      Array.from({ length: apps }, (_, k) =>
        new Promise((done) => {
          const child = spawn(display, [process.execPath, fileURLToPath(import.meta.url), '--one', String(rounds)], { stdio: ['ignore', 'pipe', 'inherit'] });
          let out = '';
          child.stdout.on('data', (d) => (out += d));
          child.on('close', () => {
            for (const line of out.split('\n').filter((l) => l.startsWith('{'))) {
              const o = JSON.parse(line);
              console.log(`app ${k}: ${line}`);
              for (const v of [o.paragraphs, o.writers, o.failed && 'failed'].filter(Boolean)) {
                const kind = v.startsWith('SAVED DIFFERENT') ? 'saved different' : v;
                tally.set(kind, (tally.get(kind) ?? 0) + 1);
              }
            }
            done();
          });
        }),
      ),
    );
  } finally {
    for (const h of spinning) h.kill();
  }
  console.log(`outcomes: ${JSON.stringify(Object.fromEntries(tally))}`);
}

if (process.argv[2] === '--one') await oneApp(Number(process.argv[3] || 1));
else await main();
