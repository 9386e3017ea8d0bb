// Appearance changes in the real app with a 10 MB document open, against the
// page's frame budget of 16 ms:
//   - a theme switch from the theme menu (default ↔ dark-eye), from the click
//     to the next frame drawn in the new palette;
//   - one keystroke in the custom CSS field of the appearance dialog, from
//     the input to the next frame with the new rule applied;
// each beside the same change with a one-line document, so the cost that the
// open document adds shows as a ratio, and beside a frame that restyles
// nothing (the page's other work at that moment). It also prints how many
// elements the editor and the page hold with each document open.
// The documents are writers' documents of 10 MB and 2 KB
// (bench/writer_document.mjs); the two are measured alternately over ROUNDS
// launches each (default 2), the load average printed beside each figure.
// Run under Xvfb after a full build:
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/appearance_bench.mjs [runs]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchApp } from '../tests/e2e/lib/app.mjs';
import { alternate, loadAverage, writerDocument } from './writer_document.mjs';
import { themeSwitchParts } from './theme_switch.mjs';

const RUNS = Number(process.argv[2] || 7);
const BUDGET_MS = 16;
const dir = mkdtempSync(join(tmpdir(), 'vantorel-appearance-bench-'));
const big = join(dir, 'big.md');
const small = join(dir, 'small.md');
const ROUNDS = Number(process.env.ROUNDS || 2);
writeFileSync(big, writerDocument(10e6));
writeFileSync(small, writerDocument(2e3));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const NEXT_FRAME = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';

async function measure(file) {
  const app = await launchApp({ files: [file] });
  try {
    // The settling below may run for minutes after a large load.
    await app.cmd('POST', '/timeouts', { script: 600000 });
    await app.waitFor(
      "document.querySelector('.tab-pane.active .ProseMirror') !== null && !document.querySelector('.pane-loading, .pane-loading-badge')",
      // A 10 MB document takes minutes to load fully on a shared machine.
      { timeoutMs: 1800000, what: 'the document loaded' },
    );
    // Wait until the page's own loading work has settled (frames come on time
    // again), up to two minutes.
    await app.executeAsync(`return (async () => {
      const until = performance.now() + 120000;
      let quiet = 0;
      while (quiet < 5 && performance.now() < until) {
        const t0 = performance.now();
        await ${NEXT_FRAME};
        quiet = performance.now() - t0 < 2 * ${BUDGET_MS} ? quiet + 1 : 0;
      }
    })();`);
    const themeMs = [];
    const themeScriptMs = [];
    for (let i = 0; i < RUNS; i++) {
      const target = i % 2 === 0 ? '深色护眼' : '默认';
      const { ms, scriptMs } = await themeSwitchParts(app, target);
      themeMs.push(ms);
      themeScriptMs.push(scriptMs);
    }
    const css = await app.executeAsync(`return (async () => {
      const title = [...document.querySelectorAll('.menu-title')].find((b) => b.textContent === '主题');
      title.click();
      await ${NEXT_FRAME};
      [...document.querySelectorAll('.menu-item')].find((b) => b.querySelector('.menu-label').textContent === '外观与自定义 CSS…').click();
      await ${NEXT_FRAME};
      const ta = document.querySelector('.appearance-dialog textarea');
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      const out = [];
      const script = [];
      const h2 = document.querySelector('.tab-pane.active .ProseMirror h2');
      if (!h2) throw new Error('no heading drawn to restyle');
      for (let i = 0; i < ${RUNS}; i++) {
        // Up to the first frame drawn with the new rule applied (a rule
        // applied after a pause counts its pause).
        const want = 'rgb(1, 2, ' + (10 + i) + ')';
        const t0 = performance.now();
        set.call(ta, '.milkdown .ProseMirror h2 { color: ' + want + '; }');
        ta.dispatchEvent(new Event('input', { bubbles: true }));
        script.push(performance.now() - t0);
        do await ${NEXT_FRAME};
        while (getComputedStyle(h2).color !== want && performance.now() - t0 < 10000);
        if (getComputedStyle(h2).color !== want) throw new Error('the custom rule was not applied within 10 s');
        out.push(performance.now() - t0);
      }
      return { out, script };
    })();`);
    // The frame after a custom property set on the body: it changes no look,
    // but custom properties are inherited, so the page restyles every element
    // below the body: what a restyle of the whole page costs at that moment.
    const idleMs = await app.executeAsync(`return (async () => {
      const out = [];
      for (let i = 0; i < ${RUNS}; i++) {
        const t0 = performance.now();
        document.body.style.setProperty('--bench-noop', String(i));
        await ${NEXT_FRAME};
        out.push(performance.now() - t0);
      }
      return out;
    })();`);
    // What a style change has to restyle: the editor's top-level elements and the page's elements.
    const dom = await app.executeScript(`const ed = document.querySelector('.tab-pane.active .ProseMirror');
      return { editor: ed.children.length, blocks: ed.childNodes.length, page: document.getElementsByTagName('*').length };`);
    return { theme: median(themeMs), themeScript: median(themeScriptMs), css: median(css.out), cssScript: median(css.script), idle: median(idleMs), dom };
  } finally {
    await app.close();
  }
}

try {
  const runs = await alternate(
    ROUNDS,
    () => measure(big),
    () => measure(small),
  );
  const pick = (list, key) => median(list.map((r) => r[key]));
  const line = (what, key) => {
    const ms = pick(runs.a, key);
    const refMs = pick(runs.b, key);
    console.log(
      `${what.padEnd(34)} ${ms.toFixed(1).padStart(7)} ms  ${(ms / BUDGET_MS).toFixed(2)}× frame budget  ` +
        `(${refMs.toFixed(1)} ms with 2 KB open, ratio ${(ms / refMs).toFixed(2)}; goal <= 2)  ` +
        `runs ${runs.a.map((r) => r[key].toFixed(0)).join('/')} vs ${runs.b.map((r) => r[key].toFixed(0)).join('/')}`,
    );
  };
  console.log(`load averages after each round: ${runs.load.map((x) => x.toFixed(2)).join(', ')}; now ${loadAverage()}`);
  line('theme switch, 10 MB open', 'theme');
  // The interface renders after the click returns (in a microtask), so this
  // part only says whether the click's own handler does the work.
  line('  of which the click (script)', 'themeScript');
  line('custom CSS keystroke, 10 MB open', 'css');
  line('  of which the input (script)', 'cssScript');
  line('a frame restyling every element', 'idle');
  const dom = (list) => list.map((r) => `${r.dom.editor} editor elements for ${r.dom.blocks} top-level nodes, ${r.dom.page} page elements`).join('; ');
  console.log(`10 MB open: ${dom(runs.a)}`);
  console.log(`2 KB open: ${dom(runs.b)}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
