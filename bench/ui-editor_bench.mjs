// Editor benchmark, one browser run: opening documents of 100 KB, 1 MB and
// 10 MB (first screen and fully loaded) and the time from a keystroke to the
// next frame at 1 MB, each against the same text in a plain <textarea>.
//   node bench/ui-editor_bench.mjs
import { rmSync } from 'node:fs';
import { bigDocument, buildEditorPage, launch, serve } from '../tests/browser/editor_support.mjs';

const dir = buildEditorPage();
const http = await serve(dir);
const chrome = await launch();
const page = await chrome.context.newPage();
await page.goto(http.url);
await page.waitForFunction(() => window.__vt && window.__vt.open);

const nextFrame = `new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))`;

async function textareaOpen(text) {
  await page.evaluate((t) => (window.__t = t), text);
  return page.evaluate(`(async () => {
    const ta = document.createElement('textarea');
    ta.style.cssText = 'position:fixed;inset:0;z-index:9';
    document.body.append(ta);
    const t0 = performance.now();
    ta.value = window.__t;
    await ${nextFrame};
    const ms = performance.now() - t0;
    ta.remove();
    return ms;
  })()`);
}

async function editorOpen(text) {
  await page.evaluate((t) => (window.__t = t), text);
  return page.evaluate(`(async () => {
    const t0 = performance.now();
    const id = window.__vt.open(window.__t);
    const sel = 'section.tab-pane.active[data-tab-id="' + id + '"] .ProseMirror';
    let first = 0;
    while (!document.querySelector(sel)) await new Promise((r) => setTimeout(r, 1));
    await ${nextFrame};
    first = performance.now() - t0;
    while (!window.__vt.area.handleOf(id) || document.querySelector('.pane-loading-badge')) await new Promise((r) => setTimeout(r, 5));
    await ${nextFrame};
    const full = performance.now() - t0;
    const tab = window.__vt.state.tabs.find((t) => t.id === id);
    return { id, first, full, whole: tab.content.length === window.__t.length };
  })()`);
}

async function keystrokes(selector, n) {
  await page.focus(selector);
  await page.evaluate(`(() => {
    window.__lat = [];
    window.__onKey = (e) => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - t0), 0));
    };
    document.addEventListener('keydown', window.__onKey, true);
  })()`);
  for (let i = 0; i < n; i++) {
    await page.keyboard.type('x');
    await page.waitForFunction((k) => window.__lat.length >= k, i + 1);
  }
  return page.evaluate(`(() => {
    document.removeEventListener('keydown', window.__onKey, true);
    const a = window.__lat.slice().sort((x, y) => x - y);
    return a[Math.floor(a.length / 2)];
  })()`);
}

// The first editor of a page pays for loading the editor's code; the app pays
// it at start-up with its welcome document, so one small document goes first.
{
  const warm = await editorOpen('# warm-up\n\ntext');
  await page.evaluate((id) => window.__vt.dispatch({ type: 'close', id }), warm.id);
}

const rows = [];
for (const [label, size] of [['100 KB', 100e3], ['1 MB', 1e6], ['10 MB', 10e6]]) {
  const text = bigDocument(size);
  const ta = await textareaOpen(text);
  const ed = await editorOpen(text);
  rows.push({ label, ta, ...ed });
  if (label !== '1 MB') await page.evaluate((id) => window.__vt.dispatch({ type: 'close', id }), ed.id);
  else rows.oneMb = ed.id;
}

// Keystroke to frame at 1 MB: the editor (cursor at the end of the first paragraph) and a textarea.
const oneMb = rows.oneMb;
await page.evaluate((id) => window.__vt.dispatch({ type: 'activate', id }), oneMb);
const editorSel = `section.tab-pane.active[data-tab-id="${oneMb}"] .ProseMirror`;
await page.click(`${editorSel} p >> nth=0`);
await page.keyboard.press('End');
const edKey = await keystrokes(editorSel, 30);
await page.evaluate((t) => {
  const ta = document.createElement('textarea');
  ta.id = 'bench-ta';
  ta.style.cssText = 'position:fixed;inset:0;z-index:9';
  ta.value = t;
  document.body.append(ta);
}, bigDocument(1e6));
const taKey = await keystrokes('#bench-ta', 30);

const f = (ms) => `${ms.toFixed(0)} ms`;
console.log('document | textarea | editor first screen | editor fully loaded | ratio first/textarea | ratio full/textarea | whole text');
for (const r of rows) {
  console.log(`${r.label} | ${f(r.ta)} | ${f(r.first)} | ${f(r.full)} | ${(r.first / r.ta).toFixed(1)} | ${(r.full / r.ta).toFixed(1)} | ${r.whole}`);
}
console.log(`keystroke to frame at 1 MB (median of 30) | textarea ${edKey >= 0 ? f(taKey) : '-'} | editor ${f(edKey)} | ratio ${(edKey / taKey).toFixed(1)}`);

await chrome.close();
http.server.close();
rmSync(dir, { recursive: true, force: true });
