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

import { CTRL, byText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });

// Starts openbox on the test's display and waits until it manages the screen.
async function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  wm.stderr.on('data', (d) => (log += d));
  for (let i = 0; i < 300 && wm.exitCode === null; i++) {
    const props = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
    if (/window id/.test(props)) return wm;
    await delay(100);
  }
  wm.kill();
  throw new Error(`openbox did not start: ${log}`);
}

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

  before(async () => {
    wm = await startWindowManager();
    dir = mkdtempSync(join(tmpdir(), 'vantorel-chrome-'));
    app = await launchApp();
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h1') !== null", {
      what: 'the welcome tab in its editor',
    });
  });

  after(async () => {
    if (app) await app.close();
    wm?.kill();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('a double-click on the title bar maximises and restores; a press and move drags the window', async () => {
    assert.equal(await maximized(app), false);
    const start = await rect(app);
    let p = await titleBarFreePoint(app);
    xdotool('mousemove', '--sync', p.x, p.y);
    xdotool('click', '--repeat', 2, '--delay', 60, 1);
    await app.waitFor('window.innerWidth === screen.width', { what: 'the window to fill the screen' });
    assert.equal(await maximized(app), true);
    await app.screenshot('chrome-maximized');

    p = await titleBarFreePoint(app);
    xdotool('mousemove', '--sync', p.x, p.y);
    xdotool('click', '--repeat', 2, '--delay', 60, 1);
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
    const until = Date.now() + 10000;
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
    // Back to one tab for the next cases.
    for (let n = (await state()).count; n > 1; n--) {
      await app.executeScript("document.querySelector('.tab.active .tab-close').click()");
      await app.waitFor(`document.querySelectorAll('.tab').length === ${n - 1}`);
    }
  });
});
