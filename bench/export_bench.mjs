// HTML export of a 1 MB writer's document in the real app (WebKitGTK under
// Xvfb): from the close of the save dialog (answered with the keyboard) to the
// export's notice (and, printed beside, from the menu click, since the export
// reads the document while the dialog is open), against a markdown-it render of the same
// text in the same page plus the same write through the host, run
// alternately in the same window. The first export of a window is cold (the
// renderer and the highlighter load); the later ones are warm. The load
// average is printed beside the figures.
//   (cd bench && npm ci)   # once: markdown-it, the reference renderer
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/export_bench.mjs [rounds]
// Against another build, in alternating windows (base, new, new, base, ...):
//   VANTOREL_BASE_BIN=/tmp/base/vantorel EXPORT_BENCH_WINDOWS=4 VANTOREL_BIN=build/vantorel xvfb-run ... node bench/export_bench.mjs 2
// Every exported page is compared with the first: the bench says whether they are all the same.
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { byText, chooseInSaveDialog, menu } from '../tests/e2e/app_helpers.mjs';
import { launchApp } from '../tests/e2e/lib/app.mjs';
import { loadAverage, median, writerDocument } from './writer_document.mjs';

const ROUNDS = Number(process.argv[2] || 4);
const require = createRequire(import.meta.url);
const MARKDOWN_IT = readFileSync(require.resolve('markdown-it/dist/markdown-it.min.js'), 'utf8');

const dir = mkdtempSync(join(tmpdir(), 'vantorel-export-bench-'));
const doc = join(dir, 'big.md');
const text = writerDocument(1e6);
writeFileSync(doc, text);

// Every export of every window (and of both builds) must write the same page.
let firstPage = null;
const differentPages = [];

/** One window of `bin`: the cold first export, then `ROUNDS` warm exports alternating with the reference. */
async function measureWindow(bin, tag) {
  process.env.VANTOREL_BIN = bin;
  const app = await launchApp({ files: [doc] });
  const page = [];
  const ref = [];
  const loads = [];
  // From the menu click to the notice, the dialog included: the export may
  // start reading the document while the dialog is open.
  const whole = [];
  let cold = 0;
  try {
    await app.cmd('POST', '/timeouts', { script: 600000 });
    await app.waitFor(
      `document.querySelector('.tab.active .tab-title')?.textContent === 'big.md' &&
       document.querySelector('.tab-pane.active .ProseMirror table') !== null &&
       document.querySelector('.tab-pane.active .pane-loading, .tab-pane.active .pane-loading-badge') === null`,
      { what: 'the document loaded', timeoutMs: 300000 },
    );
    // markdown-it goes in as the driver's own script (the page runs no eval).
    const loaded = await app.executeScript(`${MARKDOWN_IT};\nreturn typeof window.markdownit === 'function';`);
    if (!loaded) throw new Error('could not load markdown-it in the page');

    // The real save dialog is answered with the keyboard; the export is timed
    // from the dialog's close to its notice (both on the machine's clock).
    const exportOnce = async (i) => {
      const target = join(dir, `page-${tag}-${i}.html`);
      await app.executeScript(
        `const b = (window.__exportBench ??= {});
         b.t1 = 0;
         b.obs?.disconnect();
         b.obs = new MutationObserver(() => {
           const n = document.querySelector('.app-notice')?.textContent ?? '';
           if (!b.t1 && n.startsWith('已导出 HTML：page-' + arguments[0] + '.html')) b.t1 = Date.now();
         });
         b.obs.observe(document.body, { subtree: true, childList: true, characterData: true });`,
        [`${tag}-${i}`],
      );
      const tMenu = Date.now();
      await menu(app, '文件', '导出…');
      await app.click(await byText(app, '.export-dialog button', '导出 HTML（图片保持相对路径）'));
      await chooseInSaveDialog(target);
      const t0 = Date.now();
      await app.waitFor('window.__exportBench.t1 > 0', { what: 'the export notice', timeoutMs: 600000 });
      if (statSync(target).size < text.length / 2) throw new Error('the exported page is too small');
      const written = readFileSync(target, 'utf8');
      firstPage ??= written;
      if (written !== firstPage) differentPages.push(target);
      const t1 = await app.executeScript('const b = window.__exportBench; b.obs.disconnect(); return b.t1;');
      whole.push(t1 - tMenu);
      return t1 - t0;
    };
    const referenceOnce = (i) =>
      app.executeAsync(
        `const [text, path] = arguments;
         return (async () => {
           const t0 = performance.now();
           const html = window.markdownit({ html: true }).render(text);
           await window.__VANTOREL_SHELL__.invoke('write_text_file', { path, content: html, keepBom: false });
           return performance.now() - t0;
         })();`,
        [text, join(dir, `ref-${i}.html`)],
      );

    cold = await exportOnce(0);
    for (let i = 1; i <= ROUNDS; i++) {
      if (i % 2) {
        page.push(await exportOnce(i));
        ref.push(await referenceOnce(i));
      } else {
        ref.push(await referenceOnce(i));
        page.push(await exportOnce(i));
      }
      loads.push(loadAverage());
    }
  } finally {
    await app.close();
  }
  return { page, ref, loads, cold, whole };
}

function report(name, { page, ref, loads, cold, whole }) {
  const r = median(ref);
  console.log(`${name}: load averages after each round: ${loads.join('; ')}`);
  console.log(`  HTML export of 1 MB, warm: ${page.map((x) => x.toFixed(0)).join(', ')} ms; markdown-it + write: ${ref.map((x) => x.toFixed(0)).join(', ')} ms`);
  console.log(`  ratio warm ${(median(page) / r).toFixed(2)} (goal <= 5); cold (first export of the window) ${cold.toFixed(0)} ms, ratio ${(cold / r).toFixed(2)}`);
  console.log(`  from the menu click, the dialog included: cold ${whole[0]} ms, warm ${whole.slice(1).join(', ')} ms`);
}

// With VANTOREL_BASE_BIN (another build), its windows alternate with this
// build's (base, new, new, base, ...), so a change of the load falls on both.
const NEW_BIN = process.env.VANTOREL_BIN;
const BASE_BIN = process.env.VANTOREL_BASE_BIN;
const WINDOWS = Number(process.env.EXPORT_BENCH_WINDOWS || (BASE_BIN ? 2 : 1));
try {
  for (let w = 0; w < WINDOWS; w++) {
    const order = BASE_BIN ? (w % 2 === 0 ? ['base', 'new'] : ['new', 'base']) : ['new'];
    for (const which of order) {
      report(BASE_BIN ? `${which} (window ${w + 1})` : 'this build', await measureWindow(which === 'base' ? BASE_BIN : NEW_BIN, `${which}${w}`));
    }
  }
  console.log(differentPages.length === 0 ? 'every exported page is the same, byte for byte' : `pages that differ from the first: ${differentPages.join(', ')}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
