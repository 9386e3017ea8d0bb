// The real window's chrome under a window manager (openbox) with a real
// pointer (xdotool): the title bar's double-click and drag, the tab strip with
// many tabs, menu check marks, the shortcut dialog at the window's default
// size, and the look of code blocks, tables and tight lists in the editor.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, byText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });

// A double-click of the first button where the pointer is: both presses and
// releases go to the X server in one write, so they are stamped at one time
// however busy the machine is. (Clicks sent one by one, as xdotool sends them,
// were once stamped further apart than the toolkit's double-click time on a
// loaded machine, and the app rightly saw two single clicks.)
const DOUBLE_CLICK = `
import ctypes
x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
xtst = ctypes.cdll.LoadLibrary('libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    raise SystemExit('no X display')
for press in (1, 0, 1, 0):
    xtst.XTestFakeButtonEvent(display, 1, press, 0)
x11.XFlush(display)
x11.XCloseDisplay(display)
`;
const doubleClick = () => execFileSync('python3', ['-c', DOUBLE_CLICK], { encoding: 'utf8' });

// Starts openbox on the test's display and waits until it manages the screen.
async function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  wm.stderr.on('data', (d) => (log += d));
  // As long as a WebDriver command may take: a busy machine starts it late.
  const until = Date.now() + 120_000;
  while (Date.now() < until && wm.exitCode === null) {
    const props = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
    if (/window id/.test(props)) return wm;
    await delay(100);
  }
  // What it said and how it ended, once its output is all read.
  const ended = wm.exitCode !== null || wm.signalCode !== null;
  if (!ended) wm.kill();
  await new Promise((done) => (wm.stderr.readableEnded ? done() : wm.stderr.once('close', done)));
  throw new Error(`openbox did not start (${ended ? `it ended: code ${wm.exitCode}, signal ${wm.signalCode}` : 'still not managing the screen after 120 s'}): ${log}`);
}

// Code, a table, tight lists and a loose one.
const LOOK_FIXTURE = `# 样式

正文段落。

\`\`\`js
const a = 1;
const b = 2;
const c = 3;
\`\`\`

| 名称 | 值 |
| --- | --- |
| 甲 | 1 |
| 乙 | 2 |

- 紧凑一
- 紧凑二

1. 紧凑甲
2. 紧凑乙

* 松散一

* 松散二

末段。
`;

const rect = (app) => app.cmd('GET', '/window/rect');
const maximized = (app) => app.executeAsync('return window.__VANTOREL_SHELL__.window.isMaximized()');

// A point of the title bar's free area (neither the name nor a button), in
// screen coordinates.
async function titleBarFreePoint(app) {
  const p = await app.executeScript(`
    const bar = document.querySelector('.titlebar');
    const name = document.querySelector('.titlebar-name').getBoundingClientRect();
    const buttons = document.querySelector('.titlebar-buttons').getBoundingClientRect();
    const x = Math.round((name.right + buttons.left) / 2);
    const y = Math.round(bar.getBoundingClientRect().top + bar.getBoundingClientRect().height / 2);
    return { x, y, free: document.elementFromPoint(x, y) === bar };`);
  assert.ok(p.free, 'the chosen point is on the free area of the title bar');
  const r = await rect(app);
  return { x: r.x + p.x, y: r.y + p.y };
}

describe('the window chrome in the real app', () => {
  let app;
  let wm;
  let dir;
  let dataHome;

  before(async () => {
    wm = await startWindowManager();
    dir = mkdtempSync(join(tmpdir(), 'vantorel-chrome-'));
    dataHome = mkdtempSync(join(tmpdir(), 'vantorel-chrome-data-'));
    writeFileSync(join(dir, 'look.md'), LOOK_FIXTURE);
    app = await launchApp({ files: [join(dir, 'look.md')], dataHome });
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror table') !== null", {
      what: 'the fixture in its editor',
    });
  });

  after(async () => {
    if (app) await app.close();
    wm?.kill();
    for (const d of [dir, dataHome]) if (d) rmSync(d, { recursive: true, force: true });
  });

  test('a double-click on the title bar maximises and restores; a press and move drags the window', async () => {
    assert.equal(await maximized(app), false);
    const start = await rect(app);
    let p = await titleBarFreePoint(app);
    xdotool('mousemove', '--sync', p.x, p.y);
    doubleClick();
    await app.waitFor('window.innerWidth === screen.width', { what: 'the window to fill the screen' });
    assert.equal(await maximized(app), true);
    await app.screenshot('chrome-maximized');

    p = await titleBarFreePoint(app);
    xdotool('mousemove', '--sync', p.x, p.y);
    doubleClick();
    await app.waitFor(`window.innerWidth === ${start.width}`, { what: 'the window to return to its size' });
    assert.equal(await maximized(app), false);
    assert.deepEqual(await rect(app), start);

    // A single click leaves the window where it is; a press with a move drags it.
    p = await titleBarFreePoint(app);
    xdotool('mousemove', '--sync', p.x, p.y);
    xdotool('click', 1);
    assert.deepEqual(await rect(app), start);
    // Past the double-click time, so that the next press is a first one.
    await delay(1000);
    // The move starts once the pointer has gone a few pixels with the button
    // held; keep moving in steps until the window follows, then let go at the
    // end point.
    xdotool('mousedown', 1);
    let moved = start;
    for (let i = 1; i <= 40 && moved.x === start.x; i++) {
      xdotool('mousemove', '--sync', p.x - i, p.y + i);
      await delay(50);
      moved = await rect(app);
    }
    xdotool('mousemove', '--sync', p.x - 60, p.y + 40);
    await delay(50);
    xdotool('mouseup', 1);
    const until = Date.now() + 60_000;
    while (moved.x !== start.x - 60 && Date.now() < until) {
      await delay(100);
      moved = await rect(app);
    }
    assert.deepEqual([moved.x, moved.y, moved.width, moved.height], [start.x - 60, start.y + 40, start.width, start.height]);
    assert.equal(await maximized(app), false);
  });

  test('with 19 tabs the active tab is always in view and 新建文档 stays reachable', async () => {
    // Whether an element is wholly inside the strip's visible box, and a tab
    // also clear of the new-tab button drawn over the strip's right end.
    const shown = `const strip = document.querySelector('.tabbar').getBoundingClientRect();
    const plusBox = document.querySelector('.tab-new').getBoundingClientRect();
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      const right = el.classList.contains('tab-new') ? strip.right : plusBox.left;
      return r.width > 0 && r.left >= strip.left && r.right <= right + 0.5;
    };`;
    const state = () => app.executeScript(`${shown}
      const bar = document.querySelector('.tabbar');
      return { count: document.querySelectorAll('.tab').length, overflow: bar.scrollWidth > bar.clientWidth + 400,
        active: shown(document.querySelector('.tab.active')), plus: shown(document.querySelector('.tab-new')) };`);
    const initial = (await state()).count;
    while ((await state()).count < 19) await press(app, [CTRL], ['n']);
    assert.deepEqual(await state(), { count: 19, overflow: true, active: true, plus: true });
    await app.screenshot('chrome-19-tabs');
    // A new tab while the strip is scrolled to its start.
    await app.executeScript("document.querySelector('.tabbar').scrollLeft = 0");
    await press(app, [CTRL], ['n']);
    await app.waitFor("document.querySelectorAll('.tab').length === 20");
    assert.deepEqual(await state(), { count: 20, overflow: true, active: true, plus: true });
    // Activating the first tab while the strip shows its end.
    await app.executeScript(`const strip = document.querySelector('.tabbar');
      strip.scrollLeft = strip.scrollWidth; document.querySelector('.tab').click();`);
    await app.waitFor("document.querySelector('.tab') === document.querySelector('.tab.active')");
    assert.deepEqual(await state(), { count: 20, overflow: true, active: true, plus: true });
    // Where they are drawn, a real pointer reaches the second tab and the
    // new-tab button.
    const clickAt = async (css) => {
      const p = await app.executeScript(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [css]);
      const w = await rect(app);
      xdotool('mousemove', '--sync', w.x + p.x, w.y + p.y);
      xdotool('click', 1);
    };
    await clickAt('.tab:nth-child(2) .tab-title');
    await app.waitFor("document.querySelector('.tab:nth-child(2)').classList.contains('active')");
    await clickAt('.tab-new');
    await app.waitFor("document.querySelectorAll('.tab').length === 21");
    assert.deepEqual(await state(), { count: 21, overflow: true, active: true, plus: true });
    assert.equal(await app.executeScript("return document.querySelector('.tab:last-of-type').classList.contains('active')"), true);
    // The wheel over the strip scrolls it sideways.
    const scrollLeft = () => app.executeScript("return document.querySelector('.tabbar').scrollLeft");
    const before = await scrollLeft();
    assert.ok(before > 0);
    xdotool('click', '--repeat', 3, '--delay', 30, 4);
    await app.waitFor(`document.querySelector('.tabbar').scrollLeft < ${before}`, { what: 'the wheel to scroll the strip' });
    xdotool('click', '--repeat', 3, '--delay', 30, 5);
    await app.waitFor(`document.querySelector('.tabbar').scrollLeft === ${before}`, { what: 'the wheel to scroll back' });
    // Close the new tabs again.
    for (let n = (await state()).count; n > initial; n--) {
      await app.executeScript("[...document.querySelectorAll('.tab')].find((t) => t.textContent.startsWith('未命名')).querySelector('.tab-close').click()");
      await app.waitFor(`document.querySelectorAll('.tab').length === ${n - 1}`);
    }
  });

  test('code has its own line height; cells and tight list items have no paragraph margins; a new table is usable', async () => {
    await app.click(await byText(app, '.tab-title', 'look.md'));
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'look.md'");
    const look = await app.executeScript(`
      const pm = document.querySelector('.tab-pane.active .ProseMirror');
      const code = pm.querySelector('pre code');
      const range = document.createRange();
      range.selectNodeContents(code);
      const tops = [...new Set([...range.getClientRects()].map((r) => Math.round(r.top)))].sort((a, b) => a - b);
      const px = (el, prop) => parseFloat(getComputedStyle(el)[prop]);
      const margins = (sel) => [...pm.querySelectorAll(sel)].map((p) => [px(p, 'marginTop'), px(p, 'marginBottom')]);
      const cellP = pm.querySelector('td > p');
      return {
        codeFont: px(code, 'fontSize'), codeLines: tops.length, codeStep: tops[1] - tops[0],
        textLine: px(pm.querySelector('p'), 'lineHeight'),
        rows: [...pm.querySelectorAll('tr')].map((tr) => tr.getBoundingClientRect().height),
        cellLine: px(cellP, 'lineHeight'),
        cellMargins: margins('td > p, th > p'),
        // An item's content sits in a box-less wrapper of the item's view.
        tight: margins('ul[data-spread=false] > li > .task-content > p, ol[data-spread=false] > li > .task-content > p'),
        loose: margins('ul[data-spread=true] > li > .task-content > p'),
      };`);
    assert.equal(look.codeLines, 3);
    assert.ok(look.codeStep >= look.codeFont * 1.3 && look.codeStep <= look.codeFont * 1.7,
      `code lines ${look.codeStep} px apart for ${look.codeFont} px text`);
    assert.ok(look.codeStep < look.textLine, 'code lines are closer than text lines');
    assert.equal(look.rows.length, 3);
    // A one-line row: the text's line, 2 × 6 px padding and the border.
    for (const h of look.rows) assert.ok(h <= look.cellLine + 12 + 2, `a one-line row ${h} px high for a ${look.cellLine} px line`);
    assert.deepEqual(new Set(look.cellMargins.flat()), new Set([0]));
    assert.equal(look.tight.length, 4);
    assert.deepEqual(new Set(look.tight.flat()), new Set([0]));
    assert.equal(look.loose.length, 2);
    assert.ok(look.loose.every(([top, bottom]) => top > 0 && bottom > 0), 'a loose list keeps its paragraph spacing');

    // A new 3 × 3 table at the end.
    // The last paragraph may stand below the fold (tables keep room above them
    // for their tool bar): scrolled into view first, as a writer would.
    const last = await byText(app, '.tab-pane.active .ProseMirror p', '末段。');
    await app.executeScript("arguments[0].scrollIntoView({ block: 'center' })", [{ [ELEMENT]: last }]);
    await app.click(last);
    await press(app, [], ['\uE010']);
    await press(app, [CTRL], ['t']);
    await app.waitFor("document.querySelectorAll('.tab-pane.active .ProseMirror table').length === 2", { what: 'the new table' });
    const table = await app.executeScript(`
      const t = document.querySelectorAll('.tab-pane.active .ProseMirror table')[1];
      return { rows: [...t.querySelectorAll('tr')].map((tr) => tr.getBoundingClientRect().height),
        cells: [...t.querySelectorAll('td, th')].map((c) => c.getBoundingClientRect().width),
        line: parseFloat(getComputedStyle(t.querySelector('p')).lineHeight) };`);
    assert.equal(table.cells.length, 9);
    for (const w of table.cells) assert.ok(w >= 80, `a new cell ${w} px wide`);
    for (const h of table.rows) assert.ok(h <= table.line + 12 + 2, `an empty row ${h} px high`);
    await app.screenshot('chrome-document-look');
  });

  test('no disabled menu entry shows a check mark', async () => {
    const titles = await app.executeScript("return [...document.querySelectorAll('.menu-title')].map((e) => e.textContent)");
    assert.equal(titles.length, 7);
    for (const title of titles) {
      await app.click(await byText(app, '.menu-title', title));
      await app.waitFor(`document.querySelector('[role=menu]')?.getAttribute('aria-label') === ${JSON.stringify(title)}`);
      if (title === '视图') await app.screenshot('chrome-view-menu');
      const marked = await app.executeScript(`return [...document.querySelectorAll('.menu-item')]
        .filter((b) => b.disabled && b.querySelector('.menu-check').textContent !== '')
        .map((b) => b.querySelector('.menu-label').textContent)`);
      assert.deepEqual(marked, [], `disabled entries with a check mark in ${title}`);
      await press(app, [], ['\uE00C']);
      await app.waitFor("document.querySelector('[role=menu]') === null");
    }
  });

  test('at 1280 x 820 the shortcut list scrolls inside its dialog, 关闭 is in view, and the note promises only what is kept', async () => {
    const r = await rect(app);
    assert.deepEqual([r.width, r.height], [1280, 820]);
    const open = async () => {
      await app.click(await byText(app, '.menu-title', '帮助'));
      await app.click(await byText(app, '.menu-label', '快捷键设置…'));
      await app.waitFor("document.querySelector('.modal h3')?.textContent === '快捷键设置'");
    };
    await open();
    const box = await app.executeScript(`
      const modal = document.querySelector('.modal');
      const list = modal.querySelector('.shortcut-list');
      const close = [...modal.querySelectorAll('.modal-actions button')].find((b) => b.textContent === '关闭');
      const m = modal.getBoundingClientRect();
      const c = close.getBoundingClientRect();
      return { listScrolls: list.scrollHeight > list.clientHeight + 20, modalScrolls: modal.scrollHeight > modal.clientHeight,
        closeInside: c.top >= m.top && c.bottom <= m.bottom && c.bottom <= innerHeight,
        x: Math.round(c.left + c.width / 2), y: Math.round(c.top + c.height / 2) };`);
    assert.deepEqual([box.listScrolls, box.modalScrolls, box.closeInside], [true, false, true]);
    await app.screenshot('chrome-shortcut-dialog');
    // Unbind 新建文档, note what the dialog promises, and close it with a real pointer.
    await app.click(await byText(app, '[data-action=new] button', '解绑'));
    await app.waitFor("document.querySelector('[data-action=new] .kbd').textContent === '（未绑定）'");
    const promised = (await app.executeScript("return document.querySelector('.shortcut-note').textContent")).includes('随偏好保存');
    xdotool('mousemove', '--sync', r.x + box.x, r.y + box.y);
    xdotool('click', 1);
    await app.waitFor("document.querySelector('.modal') === null", { what: 'a click on 关闭 to close the dialog' });
    // A restart: the binding is kept exactly when the note said so. A
    // promised change is in the stored preferences before the program ends.
    if (promised) {
      const stored = () =>
        app.executeAsync(
          "return window.__VANTOREL_SHELL__.invoke('db_pref_get', { key: 'ui' }).then((v) => 'new' in (JSON.parse(v || '{}').shortcuts ?? {}))",
        );
      for (const until = Date.now() + 60_000; !(await stored()) && Date.now() < until; ) await delay(100);
      assert.ok(await stored(), 'the unbinding reaches the stored preferences');
    }
    await app.close();
    app = await launchApp({ dataHome });
    await app.waitFor("document.querySelector('.menu-title') !== null");
    // The document edited earlier was left unsaved, so its draft is offered
    // back first; that offer is not what this test is about. Whether a draft
    // was written depends on the snapshot timer's phase: the page marks the
    // end of its start-up, by which time any offer is shown.
    await app.waitFor("document.documentElement.dataset.startup === 'done'", { what: 'the end of the start-up' });
    if (await app.executeScript("return document.querySelector('.recovery-list') !== null")) {
      await app.click(await byText(app, '.modal-actions button', '稍后再说'));
      await app.waitFor("document.querySelector('.recovery-list') === null");
    }
    await open();
    const kept = (await app.executeScript("return document.querySelector('[data-action=new] .kbd').textContent")) === '（未绑定）';
    assert.equal(promised, kept, promised ? 'the note promised the change is kept' : 'the change was kept');
    assert.equal((await app.executeScript("return document.querySelector('.shortcut-note').textContent")).includes('随偏好保存'), promised);
  });
});
