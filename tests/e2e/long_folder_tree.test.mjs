// A workspace folder of 3,000 entries in the file tree of the real app: the
// tree draws the rows near its view only, so these tests look at what the
// user sees: the rows painted under the pointer at each place of the list,
// wheel scrolling with the real pointer (xdotool) at once after the folder
// was listed and again right after a refresh made it longer, the keyboard
// focus moving down the rows with Tab, a jump to the end, an opened folder
// far out of view, and a real drag of a row onto a folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ELEMENT, byText, delay, xdotool } from './app_helpers.mjs';
import { launchApp, storePrefs } from './lib/app.mjs';

const FILES = 3000;
const ROW = 26;
const name = (i) => `f${String(i).padStart(4, '0')}.md`;

// The tree's list: its scroll position and height, where it lies on the
// screen, and for a few heights within its view the row painted there
// (the element under that point) and the row that should be there: the
// folder 'box' first, then the files in order.
const LOOK = `
  const list = document.querySelector('.filetree-list');
  const r = list.getBoundingClientRect();
  const pad = parseFloat(getComputedStyle(list).paddingTop);
  const rows = [10, Math.round(list.clientHeight / 2), list.clientHeight - 10].map((y) => {
    const el = document.elementFromPoint(r.left + 60, r.top + y);
    return { shown: el?.closest('.tree-item')?.textContent ?? null, at: Math.floor((list.scrollTop + y - pad) / ${ROW}) };
  });
  return { top: list.scrollTop, height: list.scrollHeight, view: list.clientHeight, drawn: document.querySelectorAll('.tree-item').length,
    x: Math.round(r.left + 60), y: Math.round(r.top + r.height / 2), rows };`;

// The text a row at index i of the list shows (no folder opened).
const rowText = (i) => (i === 0 ? '▸box' : `·${name(i - 1)}`);

describe('a folder of thousands of entries in the real tree', () => {
  let app;
  let dir;
  let dataHome;

  const look = () => app.executeScript(LOOK);
  // The screen point of the list's middle.
  const listPoint = async () => {
    const l = await look();
    const win = await app.cmd('GET', '/window/rect');
    return { x: win.x + l.x, y: win.y + l.y };
  };
  // Every probed point of the view shows the row that belongs there.
  const assertPainted = (l, what) => {
    for (const p of l.rows) if (p.at >= 0 && p.at < FILES + 1) assert.equal(p.shown, rowText(p.at), `${what}: row ${p.at}`);
  };
  const settled = (top) =>
    app.waitFor(`(() => { const l = document.querySelector('.filetree-list'); return l.scrollTop ${top}; })()`, {
      what: `the list scrolled (${top})`,
    });

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-long-'));
    dataHome = mkdtempSync(join(tmpdir(), 'vantorel-long-data-'));
    mkdirSync(join(dir, 'box'));
    writeFileSync(join(dir, 'box', 'inside.md'), '# inside\n');
    for (let i = 0; i < FILES; i++) writeFileSync(join(dir, name(i)), `# ${i}\n`);
    storePrefs(dataHome, { lastWorkspace: dir });
    app = await launchApp({ dataHome });
    await app.waitFor("document.querySelectorAll('.sidebar-tabs button').length > 0");
  });

  after(async () => {
    if (app) await app.close();
    for (const d of [dir, dataHome]) if (d) rmSync(d, { recursive: true, force: true });
  });

  test('the first show draws tens of rows, and a wheel right after the listing scrolls with every row painted', async () => {
    // The pointer rests over the sidebar before the tree is shown.
    const tabs = await app.executeScript(
      "const r = document.querySelector('.sidebar').getBoundingClientRect(); return { x: Math.round(r.left + 80), y: Math.round(r.top + r.height / 2) };",
    );
    const win = await app.cmd('GET', '/window/rect');
    xdotool('mousemove', '--sync', win.x + tabs.x, win.y + tabs.y);
    await app.click(await byText(app, '.sidebar-tabs button', '文件'));
    await app.waitFor('document.querySelector(".tree-item") !== null', { what: 'the first rows' });
    // Three wheel steps down at once, as the list has just grown.
    xdotool('click', '--repeat', 3, '--delay', 30, 5);
    await settled('> 0');
    await delay(300);
    const l = await look();
    assert.equal(l.height, (FILES + 1) * ROW + 6 + 16, 'the list is as high as all its rows and its padding');
    assert.ok(l.drawn < 200, `tens of rows in the page, not thousands (${l.drawn})`);
    assertPainted(l, 'after the wheel');
  });

  test('the rows are painted wherever the list is scrolled, a jump to the end included', async () => {
    for (const row of [1500, FILES - 5, 40]) {
      await app.executeScript(`document.querySelector('.filetree-list').scrollTop = ${row * ROW};`);
      await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
      const l = await look();
      assert.ok(l.drawn < 200, `rows in the page at row ${row}: ${l.drawn}`);
      assertPainted(l, `scrolled to row ${row}`);
    }
  });

  test('a wheel right after a refresh made the folder longer scrolls it', async () => {
    await app.executeScript("document.querySelector('.filetree-list').scrollTop = 0;");
    const p = await listPoint();
    xdotool('mousemove', '--sync', p.x, p.y);
    for (let i = 0; i < 400; i++) writeFileSync(join(dir, `z${String(i).padStart(3, '0')}.md`), '# z\n');
    const before = (await look()).height;
    await app.click(await app.find('.filetree-head [aria-label="刷新目录"]'));
    await app.waitFor(`document.querySelector('.filetree-list').scrollHeight > ${before}`, { what: 'the longer listing' });
    xdotool('click', '--repeat', 3, '--delay', 30, 5);
    await settled('> 0');
    await delay(300);
    const l = await look();
    assert.equal(l.height, (FILES + 401) * ROW + 6 + 16);
    assertPainted(l, 'after the wheel');
    // Down to the last rows with the wheel: the list ends on the last new file.
    await app.executeScript(`document.querySelector('.filetree-list').scrollTop = ${(FILES + 380) * ROW};`);
    xdotool('click', '--repeat', 20, '--delay', 20, 5);
    await settled('>= l.scrollHeight - l.clientHeight - 1');
    const last = await app.executeScript(
      "const r = document.querySelector('.filetree-list').getBoundingClientRect(); return document.elementFromPoint(r.left + 60, r.bottom - 16 - 13)?.textContent ?? null;",
    );
    assert.equal(last, '·z399.md');
    for (let i = 0; i < 400; i++) rmSync(join(dir, `z${String(i).padStart(3, '0')}.md`));
    await app.click(await app.find('.filetree-head [aria-label="刷新目录"]'));
    await app.waitFor(`document.querySelector('.filetree-list').scrollHeight === ${(FILES + 1) * ROW + 22}`, { what: 'the shorter listing' });
  });

  test('Tab moves the keyboard focus down the rows past the drawn ones, each row scrolled into view', async () => {
    await app.executeScript("document.querySelector('.filetree-list').scrollTop = 0;");
    await app.executeScript('arguments[0].focus()', [{ [ELEMENT]: await byText(app, '.tree-item', '·f0000.md') }]);
    await app.waitFor("document.activeElement?.textContent === '·f0000.md'", { what: 'the focus on the first file' });
    for (let i = 0; i < 120; i++) {
      await app.cmd('POST', '/actions', {
        actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE004' }, { type: 'keyUp', value: '\uE004' }] }],
      });
    }
    await app.waitFor("document.activeElement?.textContent === '·f0120.md'", { what: 'the focus 120 rows down' });
    const inView = await app.executeScript(`const a = document.activeElement.getBoundingClientRect();
      const l = document.querySelector('.filetree-list').getBoundingClientRect();
      return a.top >= l.top && a.bottom <= l.bottom;`);
    assert.equal(inView, true, 'the focused row is in view');
  });

  test('an opened folder stays open out of view; a real drag moves a row far down onto it', async () => {
    await app.executeScript("document.querySelector('.filetree-list').scrollTop = 0;");
    await app.click(await byText(app, '.tree-item', '▸box'));
    await app.waitFor("[...document.querySelectorAll('.tree-item')].some((e) => e.textContent === '·inside.md')", { what: 'the folder opened' });
    await app.executeScript(`document.querySelector('.filetree-list').scrollTop = ${2000 * ROW};`);
    await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    await app.executeScript("document.querySelector('.filetree-list').scrollTop = 0;");
    await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    const top = await app.executeScript("return [...document.querySelectorAll('.tree-item')].slice(0, 3).map((e) => e.textContent)");
    assert.deepEqual(top, ['▾box', '·inside.md', '·f0000.md']);

    // f0010 onto the folder, with the real pointer.
    await app.keepNotices();
    const point = async (text) => {
      const ref = await byText(app, '.tree-item', text);
      const p = await app.executeScript('const r = arguments[0].getBoundingClientRect(); return { x: Math.round(r.left + 40), y: Math.round(r.top + r.height / 2) };', [
        { [ELEMENT]: ref },
      ]);
      const win = await app.cmd('GET', '/window/rect');
      return { x: win.x + p.x, y: win.y + p.y };
    };
    const from = await point('·f0010.md');
    const to = await point('▾box');
    xdotool('mousemove', '--sync', from.x, from.y);
    xdotool('mousedown', 1);
    try {
      for (let k = 1; k <= 8; k++) {
        xdotool('mousemove', '--sync', from.x, Math.round(from.y + ((to.y - from.y) * k) / 8));
        await delay(60);
      }
      await app.waitFor("document.querySelector('.tree-item.drop-target')?.textContent === '▾box'", { what: 'the folder marked' });
    } catch (e) {
      xdotool('key', 'Escape');
      xdotool('mouseup', 1);
      throw e;
    }
    xdotool('mouseup', 1);
    await app.waitForNotice('已移动到「box」', { what: 'the move' });
    await app.waitFor("[...document.querySelectorAll('.tree-item')].slice(0, 4).map((e) => e.textContent).join() === '▾box,·f0010.md,·inside.md,·f0000.md'", {
      what: 'the moved file in the folder',
    });
  });
});
