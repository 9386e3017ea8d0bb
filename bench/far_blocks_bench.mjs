// What the blocks far from the viewport cost a keystroke and a style change,
// in the real app under Xvfb (WebKitGTK):
//   1. the web engine alone: a contenteditable outside the editor with one
//      paragraph and N stand-ins for far blocks, in each shape the editor
//      could give them (an empty element of its height each; one spacer and
//      an empty comment each; one spacer and an empty `display: none` element
//      each), key to frame and an inherited style change to frame, the shapes
//      alternating;
//   2. the editor with a 1 MB and a 2 KB writer's document: per key, key to
//      `input`, key to the first task after the edit, key to frame, the
//      editor's whole script for the key and of it its view update; then a
//      theme switch. With VANTOREL_BASE_BIN set, that build is measured too,
//      alternating.
// Every figure is a median (key to frame also its 90th percentile), with the
// load average beside it, and after the keys the longest gap between frames
// in the 2 s that follow. KEYS keys a launch (default 10), ROUNDS rounds
// (default 2); ENGINE=0 leaves out the engine alone; SOURCE=1 types in the
// source mode instead (the key figures and the code editor's script, no theme
// switch).
//   VANTOREL_BIN=build/vantorel xvfb-run -a -s "-screen 0 1600x1000x24" node bench/far_blocks_bench.mjs
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { press, END } from '../tests/e2e/app_helpers.mjs';
import { launchApp } from '../tests/e2e/lib/app.mjs';
import { keySplitCount, startKeySplit, takeKeySplit } from './key_latency.mjs';
import { themeSwitchMs } from './theme_switch.mjs';
import { loadAverage, writerDocument } from './writer_document.mjs';

const N = Number(process.env.N || 3000);
const KEYS = Number(process.env.KEYS || 10);
const ROUNDS = Number(process.env.ROUNDS || 2);
const SOURCE = process.env.SOURCE === '1';
const SHAPES = ['elements', 'comments', 'undisplayed'];
const NEXT_FRAME = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.9))];
const f0 = (x) => (x === undefined || Number.isNaN(x) ? '-' : x.toFixed(0));

const dir = mkdtempSync(join(tmpdir(), 'vantorel-far-blocks-'));
const docs = { '2 KB': join(dir, 'small.md'), '1 MB': join(dir, 'big.md') };
writeFileSync(docs['2 KB'], writerDocument(2e3));
writeFileSync(docs['1 MB'], writerDocument(1e6));

async function typeKeys(app) {
  await app.executeScript(startKeySplit);
  for (let i = 0; i < KEYS; i++) {
    await press(app, [], 'x');
    await app.waitFor(`${keySplitCount} >= ${i + 1}`, { timeoutMs: 120000 });
  }
  const rows = await app.executeScript(takeKeySplit);
  // The longest gap between frames in the 2 s after the last key.
  const gap = await app.executeAsync(`return (async () => {
    let worst = 0;
    let last = performance.now();
    const until = last + 2000;
    while (performance.now() < until) {
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      worst = Math.max(worst, now - last);
      last = now;
    }
    return worst;
  })();`);
  return Object.assign(rows, { gap });
}

const splitLine = (rows) =>
  `key→input ${f0(median(rows.map((r) => r.input)))}, key→first task after the edit ${f0(median(rows.map((r) => r.after)))}, ` +
  `key→frame ${f0(median(rows.map((r) => r.frame)))} (p90 ${f0(p90(rows.map((r) => r.frame)))}) ms, worst frame gap after ${f0(rows.gap)} ms`;

// 1. The engine alone.
async function engineShapes() {
  const app = await launchApp();
  try {
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h1') !== null", { timeoutMs: 60000 });
    for (let round = 0; round < ROUNDS; round++) {
      for (const shape of round % 2 ? [...SHAPES].reverse() : SHAPES) {
        await app.executeScript(
          `const [shape, n] = arguments;
           document.getElementById('far-blocks-probe')?.remove();
           const root = document.createElement('div');
           root.id = 'far-blocks-probe';
           root.contentEditable = 'true';
           root.style.cssText = 'position:fixed;inset:0;z-index:9999;background:#fff;overflow:auto;white-space:pre-wrap';
           const para = (t) => Object.assign(document.createElement('p'), { textContent: t });
           root.append(para('第一段 first paragraph。'), para('second'));
           const box = (style) => {
             const el = document.createElement('div');
             el.contentEditable = 'false';
             el.style.cssText = style;
             return el;
           };
           if (shape !== 'elements') root.append(box('height:' + 40 * n + 'px'));
           for (let i = 0; i < n; i++) {
             if (shape === 'elements') root.append(box('height:40px'));
             else if (shape === 'comments') root.append(document.createComment(''));
             else root.append(box('display:none'));
           }
           root.append(para('last'));
           document.body.append(root);`,
          [shape, N],
        );
        await app.click(await app.find('#far-blocks-probe p'));
        await press(app, [], [END]);
        const rows = await typeKeys(app);
        const style = await app.executeAsync(`return (async () => {
          const out = [];
          for (let i = 0; i < 6; i++) {
            const t0 = performance.now();
            document.documentElement.style.color = i % 2 ? '#222' : '#333';
            document.documentElement.style.fontSize = i % 2 ? '16px' : '16.5px';
            await ${NEXT_FRAME};
            out.push(performance.now() - t0);
          }
          document.documentElement.style.color = '';
          document.documentElement.style.fontSize = '';
          return out;
        })();`);
        console.log(`engine, ${N} far blocks as ${shape.padEnd(11)}: ${splitLine(rows)}; style change→frame ${f0(median(style))} ms (${loadAverage()})`);
      }
    }
  } finally {
    await app.close();
  }
}

// 2. The editor.
async function editorKeys(bin, name) {
  // The app helper starts the executable named by VANTOREL_BIN.
  const own = process.env.VANTOREL_BIN;
  process.env.VANTOREL_BIN = bin;
  const app = await launchApp({ files: [docs[name]] }).finally(() => (process.env.VANTOREL_BIN = own));
  try {
    await app.waitFor(
      "document.querySelector('.tab-pane.active .ProseMirror p') !== null && !document.querySelector('.pane-loading, .pane-loading-badge')",
      { timeoutMs: 300000, what: `${name} loaded` },
    );
    await app.executeAsync(`return (async () => {
      const until = performance.now() + 120000;
      for (let quiet = 0; quiet < 5 && performance.now() < until; ) {
        const t0 = performance.now();
        await ${NEXT_FRAME};
        quiet = performance.now() - t0 < 32 ? quiet + 1 : 0;
      }
    })();`);
    const dom = await app.executeScript(
      `const ed = document.querySelector('.tab-pane.active .ProseMirror');
       return { nodes: ed.childNodes.length, laidOut: [...ed.children].filter((el) => getComputedStyle(el).display !== 'none').length };`,
    );
    if (SOURCE) {
      await app.click(await app.find('.source-toggle'));
      await app.waitFor("document.querySelector('.source-cm .cm-content') !== null", { timeoutMs: 120000 });
      await delay(1000);
      await app.click(await app.find('.source-cm .cm-content'));
      await press(app, [], [END]);
      await press(app, [], 'y');
      await delay(1000);
      // The code editor's whole script for a key (its DOM observer's flush:
      // reading the change, the new state, the view's update) and of it the
      // view's update; its measuring in the frame is counted in the script too.
      await app.executeScript(`
        const view = document.querySelector('.source-cm .cm-content').cmTile.root.view;
        const t = (window.__viewUpdate = { ms: 0, script: 0 });
        let inFlush = false;
        const wrap = (obj, name, key, flush) => {
          const orig = obj[name];
          obj[name] = function (...a) {
            // The view's updates for the key: those inside the flush.
            if ((key === 'ms' || key === 'parse') && !inFlush) return orig.apply(this, a);
            const outer = flush && !inFlush;
            if (outer) inFlush = true;
            const t0 = performance.now();
            try { return orig.apply(this, a); } finally {
              if (outer) inFlush = false;
              t[key] += performance.now() - t0;
            }
          };
        };
        wrap(view.observer, 'flush', 'script', true);
        wrap(view, 'measure', 'script', false);
        wrap(view, 'update', 'ms', false);
        // The Markdown parse inside a key's update (the language state's
        // parse context, found among the state's field values).
        t.parse = 0;
        const lang = view.state.values.find((v) => v && v.context && typeof v.context.work === 'function');
        if (lang) {
          const proto = Object.getPrototypeOf(lang.context);
          wrap(proto, 'work', 'parse', false);
        }`);
      const rows = await typeKeys(app);
      const viewMs = (await app.executeScript('return window.__viewUpdate.ms;')) / KEYS;
      const scriptMs = (await app.executeScript('return window.__viewUpdate.script;')) / KEYS;
      const parseMs = (await app.executeScript('return window.__viewUpdate.parse;')) / KEYS;
      // Where the keys went: the share of the text before the cursor.
      const at = await app.executeScript(
        `const s = document.querySelector('.source-cm .cm-content').cmTile.root.view.state;
         return s.selection.main.head / s.doc.length;`,
      );
      return { rows, viewMs, scriptMs, parseMs, at, theme: NaN, dom };
    }
    await app.click(await app.find('.tab-pane.active .ProseMirror p'));
    await press(app, [], [END]);
    // The editor's own view update, timed by wrapping its docView's update
    // (the view of the editor element), as the key's share spent in script.
    await app.executeScript(`
      const ed = document.querySelector('.tab-pane.active .ProseMirror');
      const proto = Object.getPrototypeOf(ed.pmViewDesc);
      const t = (window.__viewUpdate = { ms: 0 });
      const orig = proto.update;
      proto.update = function (...a) {
        const t0 = performance.now();
        if (this === ed.pmViewDesc) t.view = a[3];
        try { return orig.apply(this, a); } finally { if (this === ed.pmViewDesc) t.ms += performance.now() - t0; }
      };`);
    await press(app, [], 'y');
    await delay(1000);
    // The whole of the editor's script for a key: reading the page's change,
    // the new state and the view's update (its DOM observer's flush).
    await app.executeScript(`
      const t = window.__viewUpdate;
      t.ms = 0;
      t.script = 0;
      const observer = t.view.domObserver;
      const flush = observer.flush;
      observer.flush = function (...a) {
        const t0 = performance.now();
        try { return flush.apply(this, a); } finally { t.script += performance.now() - t0; }
      };`);
    const rows = await typeKeys(app);
    const viewMs = (await app.executeScript('return window.__viewUpdate.ms;')) / KEYS;
    const scriptMs = (await app.executeScript('return window.__viewUpdate.script;')) / KEYS;
    const theme = [];
    for (let i = 0; i < 6; i++) {
      theme.push(await themeSwitchMs(app, i % 2 === 0 ? '深色护眼' : '默认'));
    }
    return { rows, viewMs, scriptMs, theme: median(theme), dom };
  } finally {
    await app.close();
  }
}

try {
  if (process.env.ENGINE !== '0') await engineShapes();
  const builds = [['this build', process.env.VANTOREL_BIN]];
  // The base build needs its page extension folder (web-extensions) beside it, as in a build folder.
  if (process.env.VANTOREL_BASE_BIN) builds.push(['base build', process.env.VANTOREL_BASE_BIN]);
  const results = {};
  for (let round = 0; round < ROUNDS; round++) {
    for (const [label, bin] of round % 2 ? [...builds].reverse() : builds) {
      for (const name of ['2 KB', '1 MB']) {
        const r = await editorKeys(bin, name);
        (results[`${label} ${name}`] ??= []).push(r);
        console.log(
          `${label}, ${name}: ${splitLine(r.rows)}; editor script ${r.scriptMs.toFixed(1)} ms a key, of it the view update ${r.viewMs.toFixed(1)}` +
            (SOURCE ? `, the Markdown parse ${r.parseMs.toFixed(1)} (keys at ${(100 * r.at).toFixed(0)}% of the text)` : '') +
            `; theme switch ${f0(r.theme)} ms; ` +
            `${r.dom.nodes} top-level nodes, ${r.dom.laidOut} laid out (${loadAverage()})`,
        );
      }
    }
  }
  for (const [label] of builds) {
    const frames = (name) => results[`${label} ${name}`].flatMap((r) => r.rows.map((x) => x.frame));
    const frame = (name) => median(frames(name));
    const theme = (name) => median(results[`${label} ${name}`].map((r) => r.theme));
    const script = (name) => median(results[`${label} ${name}`].map((r) => r.scriptMs));
    const gap = (name) => Math.max(...results[`${label} ${name}`].map((r) => r.rows.gap));
    console.log(
      `${label}: key→frame 1 MB / 2 KB ${(frame('1 MB') / frame('2 KB')).toFixed(2)} (${f0(frame('1 MB'))} / ${f0(frame('2 KB'))} ms), ` +
        `p90 ${(p90(frames('1 MB')) / p90(frames('2 KB'))).toFixed(2)} (${f0(p90(frames('1 MB')))} / ${f0(p90(frames('2 KB')))} ms); ` +
        `worst frame gap after typing 1 MB / 2 KB ${f0(gap('1 MB'))} / ${f0(gap('2 KB'))} ms; ` +
        `editor script a key 1 MB / 2 KB ${script('1 MB').toFixed(1)} / ${script('2 KB').toFixed(1)} ms; ` +
        `theme switch 1 MB / 2 KB ${(theme('1 MB') / theme('2 KB')).toFixed(2)} (${f0(theme('1 MB'))} / ${f0(theme('2 KB'))} ms)`,
    );
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
