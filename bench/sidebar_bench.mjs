// Sidebar benchmark in the real app (WebKitGTK under Xvfb):
//  - showing a folder of 5,000 entries in the file tree against putting as
//    many plain rows into the same page, each to the frame that paints its
//    visible part: the tree shown is the whole folder listed (the list as
//    high as all its rows) and the rows of its view drawn down to the view's
//    bottom; the plain rows are all put into a box of the sidebar's size, of
//    which the page paints those in the box;
//  - showing a search answer of 6,000 hits (300 files × 20 lines, the host's
//    caps), all painted, against as many plain rows (a name row per file and
//    a row of two spans per hit), and beside it the host's own time for the
//    same search;
//  each pair measured alternately (one first, then the other first) in the
//  same window, with the load average printed beside the ratio; beside the
//  wall-clock times, the processor time the app's processes (host and page;
//  for the search the page's alone) spent on each, which a loaded machine
//  disturbs far less;
//  - a click on the row of an open file with the 5,000 entries shown, the
//    rows of two open files in the view in turn (each click makes its tab
//    the active one): time, processor time and rows rendered again;
//  - a keystroke in a 1 MB document (time to the next frame) with the sidebar
//    closed, open on the file tree, and open on the outline, in one run.
// Each measurement starts the app afresh with the folder remembered as the
// last workspace; the cold rounds begin once its start-up work has ended.
//   VANTOREL_BIN=build/vantorel xvfb-run -a node bench/sidebar_bench.mjs
// (SIDEBAR_KEYS=0 leaves out the keystrokes; ROUNDS sets the rounds, default 3;
// WARM the tree and plain shows in one app, default 5 each, 0 none.)
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from '../tests/e2e/lib/app.mjs';
import { loadAverage, writerDocument } from './writer_document.mjs';

const ENTRIES = 5000;
const ROUNDS = Number(process.env.ROUNDS || 3);
const WARM = Number(process.env.WARM ?? 5);
const dir = mkdtempSync(join(tmpdir(), 'vantorel-sidebar-bench-'));
const dataHome = mkdtempSync(join(tmpdir(), 'vantorel-sidebar-bench-data-'));
const hitLines = Array.from({ length: 20 }, (_, i) => `line ${i} with the needle in it`).join('\n');
for (let i = 0; i < ENTRIES; i++) {
  const name = `note-${String(i).padStart(5, '0')}.md`;
  writeFileSync(join(dir, name), i < 300 ? `# ${name}\n${hitLines}\n` : `# ${name}\nnothing here\n`);
}
mkdirSync(join(dir, 'sub'));
const big = join(dir, 'big.md');
writeFileSync(big, writerDocument(1e6));

// The processor time (ms) each thread of the processes has run so far, from
// the scheduler's own count (/proc/<pid>/task/<tid>/schedstat, in ns), with
// the thread's name and whether it is its process's main thread.
function threadTimes(pids) {
  const times = new Map();
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8');
    } catch {
      return null; // the thread ended meanwhile
    }
  };
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    const process = (read(`/proc/${pid}/comm`) ?? '?').trim();
    for (const tid of tasks) {
      const stat = read(`/proc/${pid}/task/${tid}/schedstat`);
      const name = read(`/proc/${pid}/task/${tid}/comm`);
      if (stat === null || name === null) continue;
      times.set(`${pid}/${tid}`, { pid, ms: Number(stat.split(' ')[0]) / 1e6, process, name: name.trim(), main: tid === String(pid) });
    }
  }
  return times;
}
// The processor time threads spent between two readings: a thread that
// started meanwhile counts from its start, one that ended meanwhile is left
// out (its time since the first reading is lost; the compiler's threads of
// the page end after a few idle seconds).
function spent(before, after) {
  const out = [];
  for (const [id, t] of after) out.push({ ...t, ms: t.ms - (before.get(id)?.ms ?? 0) });
  return out;
}
const sum = (threads) => threads.reduce((n, t) => n + t.ms, 0);
// A thread's group: its process and its name without a number (the
// rasteriser's threads are llvmpipe-0, llvmpipe-1, ...); the page's
// unnamed threads carry the process's name (the allocator's scavenger among
// them).
const groupOf = (t) => `${t.main ? 'main thread of ' : ''}${t.process}: ${t.main ? '' : t.name.replace(/[-_ ]?[0-9]+$/, '')}`;
function byGroup(threads) {
  const groups = {};
  for (const t of threads) groups[groupOf(t)] = (groups[groupOf(t)] ?? 0) + t.ms;
  return groups;
}

// Runs a measurement and also returns the processor time the app spent on it
// (with pageOnly, the page's processes alone: the host's search is the
// host's time), and that of the page's main thread alone: the thread that
// builds, styles, lays out and paints the rows. The other threads (compiling
// scripts, rasterising in software, the host) follow the machine's load far
// more, so the main thread's figure is the steadier one to compare.
async function withCpu(app, measure, pageOnly = false) {
  const pages = app.webProcessPids();
  const pids = [...new Set([...(pageOnly ? [] : app.appPids), ...pages])];
  const t0 = threadTimes(pids);
  const result = await measure();
  const threads = spent(t0, threadTimes(pids));
  return { result, cpu: sum(threads), main: sum(threads.filter((t) => t.main && pages.includes(t.pid))), threads };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const frame = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';
// The tree shows the folder: its list is as high as all its rows (26 px
// each) and the rows of the view are drawn to its bottom edge.
const treeShown = `(() => {
  const list = document.querySelector('.filetree-list');
  if (!list || list.scrollHeight < ${ENTRIES + 2} * 26) return false;
  const r = list.getBoundingClientRect();
  return !!document.elementFromPoint(r.left + 40, r.bottom - 8)?.closest('.tree-item');
})()`;
const clickPage = (label) =>
  `[...document.querySelectorAll('.sidebar-tabs button')].find((b) => b.textContent === '${label}').click(); await ${frame};`;

// Waits until the app's start-up work has ended: its processes together
// spend less than a tenth of a core for two half-seconds in a row (at most
// 20 s). A fresh app goes on compiling, painting and starting its workers
// for a few seconds after its window shows; without this wait, that work
// falls into whichever list a cold round shows first. Returns the wait in ms.
async function quiet(app) {
  const t0 = Date.now();
  let calm = 0;
  while (calm < 2 && Date.now() - t0 < 20000) {
    const pids = [...new Set([...app.appPids, ...app.webProcessPids()])];
    const before = threadTimes(pids);
    await new Promise((r) => setTimeout(r, 500));
    calm = sum(spent(before, threadTimes(pids))) < 50 ? calm + 1 : 0;
  }
  return Date.now() - t0;
}

async function withApp(files, body) {
  const app = await launchApp({ dataHome, files });
  try {
    await app.cmd('POST', '/timeouts', { script: 600000 });
    await app.waitFor("document.querySelectorAll('.sidebar-tabs button').length > 0");
    const run = (js) => app.executeAsync(`return (async () => { ${js} })();`);
    return await body(app, run);
  } finally {
    await app.close();
  }
}

// The folder becomes the remembered workspace.
await withApp([], (_, run) =>
  run(`return window.__VANTOREL_SHELL__.invoke('db_pref_set', { key: 'lastWorkspace', value: ${JSON.stringify(dir)} })`),
);

const tree = [];
const plain = [];
const search = [];
const plainHits = [];
const host = [];
const hostList = [];
const treeFirst = [];
const treeFrames = [];
const treeSlices = [];
const loads = [];
const quietMs = [];
const cpu = { tree: [], plain: [], search: [], plainHits: [], switch: [], bareSwitch: [] };
const mainCpu = { tree: [], plain: [], search: [], plainHits: [], switch: [], bareSwitch: [] };
const coldGroups = { tree: [], plain: [] };
const SWITCHES = 20;
const switchMs = [];
const switchRows = [];
const bareSwitchMs = [];
// As many plain rows as the list shows, put into a box of the sidebar's size
// in one go, to the next frame; the box is removed afterwards (with keep, by
// the next call of removePlainRows).
const plainRows = (files, hitsPerFile, keep = false) => `
  const box = document.createElement('div');
  box.id = 'bench-plain-rows';
  box.style.cssText = 'position:fixed;left:0;top:0;width:250px;height:600px;overflow:auto;z-index:99';
  document.body.append(box);
  const t0 = performance.now();
  for (let f = 0; f < ${files}; f++) {
    const name = document.createElement('button');
    name.className = 'tree-item';
    name.title = name.textContent = 'note-' + f + '.md';
    box.append(name);
    for (let h = 0; h < ${hitsPerFile}; h++) {
      const b = document.createElement('button');
      b.className = 'ws-search-hit';
      const line = document.createElement('span');
      line.textContent = String(h + 2);
      const text = document.createElement('span');
      text.textContent = 'line ' + h + ' with the needle in it';
      b.append(line, text);
      box.append(b);
    }
  }
  await ${frame};
  const ms = performance.now() - t0;
  if (!${keep}) box.remove();
  return ms;`;
const removePlainRows = `document.getElementById('bench-plain-rows')?.remove(); await ${frame};`;
try {
  for (let round = 0; round < ROUNDS; round++) {
    await withApp([], async (app, run) => {
      quietMs.push(await quiet(app));
      const showTree = async () => {
        const { result: r, cpu: treeCpu, main: treeMain, threads } = await withCpu(app, () => run(`
          const slices0 = (window.__vantorelRenders || {}).ProgressiveSlice || 0;
          const t0 = performance.now();
          ${clickPage('文件')}
          let first = null;
          let frames = 0;
          for (;;) {
            const n = document.querySelectorAll('.tree-item').length;
            if (n > 0 && first === null) first = performance.now() - t0;
            if (${treeShown}) break;
            await new Promise((r) => requestAnimationFrame(r));
            frames++;
          }
          await ${frame};
          const all = performance.now() - t0;
          return { all, first, frames, slices: ((window.__vantorelRenders || {}).ProgressiveSlice || 0) - slices0 };`));
        cpu.tree.push(treeCpu);
        coldGroups.tree.push(byGroup(threads));
        mainCpu.tree.push(treeMain);
        tree.push(r.all);
        treeFirst.push(r.first);
        treeFrames.push(r.frames);
        treeSlices.push(r.slices);
      };
      const showPlain = async () => {
        const { result, cpu: ms, main, threads } = await withCpu(app, () => run(plainRows(ENTRIES + 2, 0)));
        coldGroups.plain.push(byGroup(threads));
        plain.push(result);
        cpu.plain.push(ms);
        mainCpu.plain.push(main);
      };
      if (round % 2 === 0) {
        await showTree();
        await showPlain();
      } else {
        await showPlain();
        await showTree();
      }
      // Clicks on the rows of two open files in the view, in turn, with the
      // folder shown: each makes the file's tab the active one and marks its row.
      const rowClick = `
        const click = (name) => [...document.querySelectorAll('.tree-item')].find((e) => e.textContent === '·' + name).click();
        const until = async (ok) => { while (!ok()) await new Promise((r) => requestAnimationFrame(r)); };
        const shows = (name) => document.querySelector('.tab.active .tab-title')?.textContent === name &&
          document.querySelector('.tree-item.active')?.textContent === '·' + name;`;
      try {
        await run(`${rowClick}
          for (const name of ['note-00010.md', 'note-00015.md']) { click(name); await until(() => shows(name)); }
          await until(() => !document.querySelector('.pane-loading-badge'));
          await ${frame};`);
        const { result: sw, cpu: swCpu, main: swMain } = await withCpu(app, () =>
          run(`${rowClick}
            const rows0 = (window.__vantorelRenders || {}).TreeRow;
            const t0 = performance.now();
            for (let i = 0; i < ${SWITCHES}; i++) {
              const name = i % 2 ? 'note-00015.md' : 'note-00010.md';
              click(name);
              await until(() => shows(name));
              await ${frame};
            }
            const rows1 = (window.__vantorelRenders || {}).TreeRow;
            return { ms: (performance.now() - t0) / ${SWITCHES}, rows: rows0 === undefined ? null : (rows1 - rows0) / ${SWITCHES} };`),
        );
        switchMs.push(sw.ms);
        switchRows.push(sw.rows);
        cpu.switch.push(swCpu / SWITCHES);
        mainCpu.switch.push(swMain / SWITCHES);
        // The same switches through the tab bar with the outline page shown
        // (no tree): what the switch itself costs.
        await run(`${clickPage('大纲')}`);
        const { result: bare, cpu: bareCpu, main: bareMain } = await withCpu(app, () =>
          run(`
            const until = async (ok) => { while (!ok()) await new Promise((r) => requestAnimationFrame(r)); };
            const t0 = performance.now();
            for (let i = 0; i < ${SWITCHES}; i++) {
              const name = i % 2 ? 'note-00015.md' : 'note-00010.md';
              [...document.querySelectorAll('.tab')].find((t) => t.querySelector('.tab-title')?.textContent === name).click();
              await until(() => document.querySelector('.tab.active .tab-title')?.textContent === name);
              await ${frame};
            }
            return (performance.now() - t0) / ${SWITCHES};`),
        );
        bareSwitchMs.push(bare);
        cpu.bareSwitch.push(bareCpu / SWITCHES);
        mainCpu.bareSwitch.push(bareMain / SWITCHES);
      } catch (e) {
        console.log(`row clicks failed: ${e.message}`);
      }
    });
    await withApp([], async (app, run) => {
      const showSearch = async () => {
        const { result, cpu: ms, main } = await withCpu(app, () =>
          run(`
          ${clickPage('搜索')}
          // The panel shows its box once the remembered folder is open again.
          while (!document.querySelector('.ws-search-box input')) await new Promise((r) => requestAnimationFrame(r));
          const input = document.querySelector('.ws-search-box input');
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'needle');
          input.dispatchEvent(new Event('input', { bubbles: true }));
          await ${frame};
          // The host's answer is taken out of the figure: it is the host's time.
          const answered = window.__VANTOREL_SHELL__.invoke('workspace_search', { root: ${JSON.stringify(dir)}, query: 'needle', caseSensitive: false });
          await answered;
          const t0 = performance.now();
          document.querySelector('.ws-search-go').click();
          while (document.querySelectorAll('.ws-search-hit').length < 6000) await new Promise((r) => requestAnimationFrame(r));
          await ${frame};
          return performance.now() - t0;`),
          true,
        );
        search.push(result);
        cpu.search.push(ms);
        mainCpu.search.push(main);
      };
      const showPlain = async () => {
        const { result, cpu: ms, main } = await withCpu(app, () => run(plainRows(300, 20)), true);
        plainHits.push(result);
        cpu.plainHits.push(ms);
        mainCpu.plainHits.push(main);
      };
      if (round % 2 === 0) {
        await showSearch();
        await showPlain();
      } else {
        await showPlain();
        await showSearch();
      }
    });
    await withApp([], async (_, run) => {
      host.push(
        await run(`
          const t0 = performance.now();
          const files = await window.__VANTOREL_SHELL__.invoke('workspace_search', { root: ${JSON.stringify(dir)}, query: 'needle', caseSensitive: false });
          if (files.reduce((n, f) => n + f.matches.length, 0) !== 6000) throw new Error('not 6,000 hits');
          return performance.now() - t0;`),
      );
      hostList.push(
        await run(`
          const t0 = performance.now();
          const entries = await window.__VANTOREL_SHELL__.invoke('list_dir', { path: ${JSON.stringify(dir)} });
          if (entries.length !== ${ENTRIES + 2}) throw new Error('not every entry listed');
          return performance.now() - t0;`),
      );
    });
    loads.push(loadAverage());
  }

  // The tree and as many plain rows again and again in one app, alternating,
  // after one show of each: the scripts are compiled and the caches warm, so
  // the figure is far steadier than a fresh app's single show. Each show
  // starts on the outline page with no rows of either kind in the page;
  // taking the rows down is outside the figure on both sides.
  // Beside the sums, where the processor time went, thread by thread group.
  const warm = { tree: [], plain: [] };
  const warmLoad = [loadAverage()];
  await withApp([], async (app, run) => {
    // Both sides start alike: the outline page shown, no plain rows.
    const reset = () => run(`${removePlainRows} ${clickPage('大纲')} await new Promise((r) => setTimeout(r, 300));`);
    const showTree = async () => {
      await reset();
      return withCpu(app, () =>
        run(`
          const t0 = performance.now();
          ${clickPage('文件')}
          while (!${treeShown}) await new Promise((r) => requestAnimationFrame(r));
          await ${frame};
          return performance.now() - t0;`),
      );
    };
    const showPlain = async () => {
      await reset();
      return withCpu(app, () => run(plainRows(ENTRIES + 2, 0, true)));
    };
    await showTree();
    await showPlain();
    for (let i = 0; i < WARM; i++) {
      for (const side of i % 2 ? ['plain', 'tree'] : ['tree', 'plain']) warm[side].push(await (side === 'tree' ? showTree() : showPlain()));
    }
    await run(removePlainRows);
  });
  warmLoad.push(loadAverage());

  const fmt = (n) => n.toFixed(1).padStart(8);
  // The medians of each thread group's processor time, tree and plain rows,
  // the tree's largest excess first.
  const printGroups = (tree, plain) => {
    const names = [...new Set([...tree, ...plain].flatMap(Object.keys))];
    const rows = names
      .map((n) => [n, median(tree.map((g) => g[n] ?? 0)), median(plain.map((g) => g[n] ?? 0))])
      .filter(([, t, p]) => t + p >= 5)
      .sort((a, b) => b[1] - b[2] - (a[1] - a[2]));
    console.log('  processor time by thread group, medians (tree, plain rows, ms):');
    for (const [n, t, p] of rows) console.log(`    ${n.padEnd(40)} ${fmt(t)} ${fmt(p)}`);
  };
  console.log(`load averages after each round: ${loads.join('; ')}`);
  console.log(`each fresh app's start-up work ended after ${quietMs.join(', ')} ms (before its round)`);
  console.log(`tree of ${ENTRIES} entries, shown (listed, its view painted): ${tree.map(fmt).join(' ')} ms; plain rows ${plain.map(fmt).join(' ')} ms; ratio ${(median(tree) / median(plain)).toFixed(2)} (goal <= 1.5)`);
  console.log(`search answer of 6000 hits, all painted: ${search.map(fmt).join(' ')} ms; plain rows ${plainHits.map(fmt).join(' ')} ms; ratio ${(median(search) / median(plainHits)).toFixed(2)} (goal <= 1.5)`);
  console.log(`  of which to the first row: ${treeFirst.map(fmt).join(' ')} ms, in ${treeFrames.join(', ')} frames, ${treeSlices.join(', ')} slice renders; the host's listing alone ${hostList.map(fmt).join(' ')} ms`);
  console.log(`processor time, tree ${cpu.tree.map(fmt).join(' ')} ms; plain rows ${cpu.plain.map(fmt).join(' ')} ms; ratio ${(median(cpu.tree) / median(cpu.plain)).toFixed(2)}`);
  console.log(`processor time of the page, search ${cpu.search.map(fmt).join(' ')} ms; plain rows ${cpu.plainHits.map(fmt).join(' ')} ms; ratio ${(median(cpu.search) / median(cpu.plainHits)).toFixed(2)}`);
  const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
  console.log(`processor time of the page's main thread, tree ${mainCpu.tree.map(fmt).join(' ')} ms; plain rows ${mainCpu.plain.map(fmt).join(' ')} ms; ratio ${ratio(mainCpu.tree, mainCpu.plain)}`);
  console.log(`processor time of the page's main thread, search ${mainCpu.search.map(fmt).join(' ')} ms; plain rows ${mainCpu.plainHits.map(fmt).join(' ')} ms; ratio ${ratio(mainCpu.search, mainCpu.plainHits)}`);
  if (ROUNDS > 0) printGroups(coldGroups.tree, coldGroups.plain);
  console.log(`host search alone: ${host.map(fmt).join(' ')} ms`);
  console.log(`the same switch through the tab bar, outline page shown: ${bareSwitchMs.map(fmt).join(' ')} ms each; processor time ${cpu.bareSwitch.map(fmt).join(' ')} ms each, of the page's main thread ${mainCpu.bareSwitch.map(fmt).join(' ')} ms`);
  console.log(`a click on an open file's row, ${ENTRIES} rows shown: ${switchMs.map(fmt).join(' ')} ms each (to the next frame); processor time ${cpu.switch.map(fmt).join(' ')} ms each, of the page's main thread ${mainCpu.switch.map(fmt).join(' ')} ms; rows rendered ${switchRows.map((n) => (n === null ? 'n/a' : n.toFixed(1))).join(', ')} each`);

  if (WARM > 0) {
    const col = (side, f) => median(warm[side].map(f));
    const wall = (m) => m.result;
    const main = (m) => m.main;
    const all = (m) => m.cpu;
    console.log(`warm, one app, tree and plain rows alternating ${WARM}x each (${warmLoad.join(' -> ')}), medians:`);
    for (const [what, f] of [['wall', wall], ["page's main thread", main], ['all threads (host and page)', all]])
      console.log(`  ${what.padEnd(28)} tree ${fmt(col('tree', f))} ms; plain rows ${fmt(col('plain', f))} ms; ratio ${(col('tree', f) / col('plain', f)).toFixed(2)} (goal <= 1.5)`);
    printGroups(warm.tree.map((m) => byGroup(m.threads)), warm.plain.map((m) => byGroup(m.threads)));
  }

  // Keystrokes in the 1 MB document.
  const keys = process.env.SIDEBAR_KEYS === '0' ? [] : await withApp([big], async (app, run) => {
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'big.md'");
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') && !document.querySelector('.pane-loading-badge')", {
      timeoutMs: 120000,
    });
    const out = [];
    for (const [label, prepare] of [
      ['sidebar closed', `document.querySelector('.sidebar-collapse').click(); await ${frame};`],
      ['sidebar on the tree', `document.querySelector('.sidebar-expand').click(); await ${frame}; ${clickPage('文件')}
        while (!${treeShown}) await new Promise((r) => requestAnimationFrame(r));`],
      ['sidebar on the outline', clickPage('大纲')],
    ]) {
      await run(`${prepare}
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
      const sorted = [...r.lat].sort((a, b) => a - b);
      out.push({ label, median: median(sorted), p90: sorted[Math.floor(sorted.length * 0.9)], sidebarRenders: r.sidebarRenders });
    }
    return out;
  });

  for (const k of keys)
    console.log(`keystroke, ${k.label.padEnd(22)}: median ${fmt(k.median)} ms, p90 ${fmt(k.p90)} ms, sidebar renders ${k.sidebarRenders}`);
  const closed = keys[0]?.median;
  if (keys.length) console.log(`keystroke ratio tree/closed ${(keys[1].median / closed).toFixed(2)}, outline/closed ${(keys[2].median / closed).toFixed(2)}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
  rmSync(dataHome, { recursive: true, force: true });
}
