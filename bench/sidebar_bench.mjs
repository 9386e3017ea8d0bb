// Sidebar benchmark in the real app (WebKitGTK under Xvfb), one run:
//  - showing a folder of 5,000 entries in the file tree, against putting the
//    same 5,000 rows into the page as plain buttons;
//  - showing a search answer of 6,000 hits (300 files × 20 lines, the host's
//    caps), against the host's own time for the same search;
//  - a keystroke in a 1 MB document (time to the next frame) with the sidebar
//    closed, open on the file tree, and open on the outline.
//   VANTOREL_BIN=build/vantorel xvfb-run -a node bench/sidebar_bench.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from '../tests/e2e/lib/app.mjs';

const ENTRIES = 5000;
const dir = mkdtempSync(join(tmpdir(), 'vantorel-sidebar-bench-'));
const dataHome = mkdtempSync(join(tmpdir(), 'vantorel-sidebar-bench-data-'));
const hitLines = Array.from({ length: 20 }, (_, i) => `line ${i} with the needle in it`).join('\n');
for (let i = 0; i < ENTRIES; i++) {
  const name = `note-${String(i).padStart(5, '0')}.md`;
  writeFileSync(join(dir, name), i < 300 ? `# ${name}\n${hitLines}\n` : `# ${name}\nnothing here\n`);
}
mkdirSync(join(dir, 'sub'));
// A 1 MB document with headings every few paragraphs.
const paras = [];
for (let i = 0, size = 0; size < 1024 * 1024; i++) {
  const p = i % 20 === 0 ? `## Section ${i}` : `Paragraph ${i} ${'lorem ipsum dolor sit amet '.repeat(8)}`;
  paras.push(p);
  size += p.length + 2;
}
const big = join(dir, 'big.md');
writeFileSync(big, paras.join('\n\n') + '\n');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const nextFrame = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';

// Runs an async function body in the page.
const run = (body) => app.executeAsync(`return (async () => { ${body} })();`);

// The workspace folder is remembered first, so the measured start shows it.
let app = await launchApp({ dataHome });
await app.waitFor('!!window.__VANTOREL_SHELL__');
await run(`return window.__VANTOREL_SHELL__.invoke('db_pref_set', { key: 'lastWorkspace', value: ${JSON.stringify(dir)} })`);
await app.close();
app = await launchApp({ dataHome, files: [big] });
try {
  await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'big.md'");
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') && !document.querySelector('.pane-loading-badge')", {
    timeoutMs: 60000,
  });

  // 1. The tree of 5,000 entries, shown three times.
  const tree = [];
  for (let round = 0; round < 3; round++) {
    tree.push(
      await run(`
        const tabs = [...document.querySelectorAll('.sidebar-tabs button')];
        tabs.find((b) => b.textContent === '大纲').click();
        await ${nextFrame};
        const t0 = performance.now();
        tabs.find((b) => b.textContent === '文件').click();
        while (document.querySelectorAll('.tree-item').length < ${ENTRIES + 1}) await new Promise((r) => requestAnimationFrame(r));
        await ${nextFrame};
        return performance.now() - t0;`),
    );
  }
  const plain = await run(`
    const names = Array.from({ length: ${ENTRIES} }, (_, i) => 'note-' + i + '.md');
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:0;top:0;width:250px;height:600px;overflow:auto;z-index:99';
    document.body.append(box);
    const t0 = performance.now();
    for (const n of names) {
      const b = document.createElement('button');
      b.className = 'tree-item';
      b.title = n;
      b.textContent = n;
      box.append(b);
    }
    await ${nextFrame};
    const ms = performance.now() - t0;
    box.remove();
    return ms;`);

  // 2. A search answer of 6,000 hits.
  const search = [];
  for (let round = 0; round < 3; round++) {
    search.push(
      await run(`
        const tabs = [...document.querySelectorAll('.sidebar-tabs button')];
        tabs.find((b) => b.textContent === '大纲').click();
        await ${nextFrame};
        tabs.find((b) => b.textContent === '搜索').click();
        await ${nextFrame};
        const input = document.querySelector('.ws-search-box input');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'needle');
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await ${nextFrame};
        const h0 = performance.now();
        const answer = await window.__VANTOREL_SHELL__.invoke('workspace_search', { root: ${JSON.stringify(dir)}, query: 'needle', caseSensitive: false });
        const host = performance.now() - h0;
        const t0 = performance.now();
        document.querySelector('.ws-search-go').click();
        while (document.querySelectorAll('.ws-search-hit').length < 6000) await new Promise((r) => requestAnimationFrame(r));
        await ${nextFrame};
        return { shown: performance.now() - t0, host, hits: answer.reduce((n, f) => n + f.matches.length, 0) };`),
    );
  }

  // 3. Keystrokes in the 1 MB document.
  async function keystrokes(label, prepare) {
    await run(prepare);
    await run(`
      const p = document.querySelector('.tab-pane.active .ProseMirror p:nth-of-type(3)');
      const range = document.createRange();
      range.selectNodeContents(p);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      p.closest('.ProseMirror').focus();
      window.__lat = [];
      window.__onKey = () => {
        const t0 = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - t0), 0));
      };
      document.addEventListener('keydown', window.__onKey, true);
      window.__renders0 = { ...(window.__vantorelRenders || {}) };`);
    for (let i = 0; i < 40; i++) {
      await app.cmd('POST', '/actions', {
        actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: 'x' }, { type: 'keyUp', value: 'x' }] }],
      });
      await new Promise((r) => setTimeout(r, 60));
    }
    await new Promise((r) => setTimeout(r, 1500));
    const r = await app.executeScript(`
      document.removeEventListener('keydown', window.__onKey, true);
      const now = window.__vantorelRenders || {};
      return { lat: window.__lat, sidebarRenders: (now.Sidebar || 0) - (window.__renders0.Sidebar || 0) };`);
    return { label, median: median(r.lat), p90: [...r.lat].sort((a, b) => a - b)[Math.floor(r.lat.length * 0.9)], ...r };
  }
  const clickMode = (label) => `[...document.querySelectorAll('.sidebar-tabs button')].find((b) => b.textContent === '${label}')?.click(); return ${nextFrame};`;
  const closed = await keystrokes('sidebar closed', `document.querySelector('.sidebar-collapse')?.click(); return ${nextFrame};`);
  const files = await keystrokes('sidebar on the tree', `document.querySelector('.sidebar-expand')?.click(); await ${nextFrame}; ${clickMode('文件')}`);
  const outline = await keystrokes('sidebar on the outline', clickMode('大纲'));

  const fmt = (n) => n.toFixed(1).padStart(8);
  console.log(`tree of ${ENTRIES} entries: ${tree.map(fmt).join(' ')} ms; plain rows ${fmt(plain)} ms; ratio ${(median(tree) / plain).toFixed(2)}`);
  for (const s of search)
    console.log(`search answer of ${s.hits} hits: shown in ${fmt(s.shown)} ms (host search alone ${fmt(s.host)} ms)`);
  for (const k of [closed, files, outline])
    console.log(`keystroke, ${k.label.padEnd(22)}: median ${fmt(k.median)} ms, p90 ${fmt(k.p90)} ms, sidebar renders ${k.sidebarRenders}`);
  console.log(`keystroke ratio tree/closed ${(files.median / closed.median).toFixed(2)}, outline/closed ${(outline.median / closed.median).toFixed(2)}`);
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
  rmSync(dataHome, { recursive: true, force: true });
}
