// The real app under Xvfb: text typed right before a tab or the window is
// closed is never lost. The editor reports its text 200 ms after the last key;
// every close here comes while that report is still due: Ctrl+W in the same
// input sequence as the typing, the tab's close button, "关闭右侧标签页" and
// "关闭其他标签页" from the tab menu, and the window's close button. So that
// a slow pointer cannot let the report slip in first, the page's 200 ms timers
// are held while a case types and closes, and released once the question is
// up. Each close must ask, and saving from the question writes the typed text.
// The tab shows as dirty while the report is still due, and an undo back to
// the saved text makes it clean again.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, END, autosaveOff, byText, docText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const TYPED = ' lost?';
const NAMES = ['f1.md', 'f2.md', 'f3.md', 'f4.md', 'f5.md'];
const original = (name) => `# ${name}\n\nfirst line\n`;
const edited = (name) => `# ${name}\n\nfirst line${TYPED}\n`;

const titles = "return [...document.querySelectorAll('.tab-title')].map((e) => e.textContent)";
const activeTitle = "document.querySelector('.tab.active .tab-title')?.textContent";
const keyTap = (k) => [
  { type: 'keyDown', value: k },
  { type: 'keyUp', value: k },
];
const SHIFT = '\uE008';
// Shifted characters are typed with Shift held, as on a real keyboard.
const typeKey = (k) =>
  k === '?' ? [{ type: 'keyDown', value: SHIFT }, ...keyTap(k), { type: 'keyUp', value: SHIFT }] : keyTap(k);

// Timers of 200 ms wait in a list until `releaseReports`.
const HOLD_REPORTS = `
  const real = window.setTimeout;
  window.__releaseReports = () => {
    window.setTimeout = real;
    for (const run of window.__heldReports.splice(0)) run();
  };
  window.__heldReports = [];
  window.setTimeout = function (fn, ms, ...rest) {
    if (ms !== 200) return real.call(window, fn, ms, ...rest);
    window.__heldReports.push(() => fn(...rest));
    return 0;
  };`;

// End and the typed text in the active editor, then `keys`, in one input
// sequence with no delay between the keys; the reports are held from here on.
async function typeThen(app, keys = []) {
  await app.executeScript(HOLD_REPORTS);
  await app.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [...[END, ...TYPED].flatMap(typeKey), ...keys] }],
  });
  await app.cmd('DELETE', '/actions');
}

const releaseReports = (app) => app.executeScript('window.__releaseReports?.()');

// Activates the document's tab and puts the caret into its paragraph.
async function focusParagraph(app, name) {
  await app.click(await byText(app, '.tab-title', name));
  await app.waitFor(`${activeTitle} === '${name}'`, { what: `${name} to be the active tab` });
  await app.waitFor(`${docText('.tab-pane.active .ProseMirror h1')} === '${name}'`);
  await app.click(await app.find('.tab-pane.active .ProseMirror p'));
}

async function rightClick(app, ref) {
  const origin = { 'element-6066-11e4-a52e-4f735466cecf': ref };
  await app.cmd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin, x: 0, y: 0 },
          { type: 'pointerDown', button: 2 },
          { type: 'pointerUp', button: 2 },
        ],
      },
    ],
  });
  await app.cmd('DELETE', '/actions');
}

async function expectQuestion(app, heading, text) {
  await app.waitFor(`document.querySelector('.modal h3')?.textContent === '${heading}'`, {
    what: `the question ${heading}`,
  });
  assert.equal(await app.executeScript("return document.querySelector('.modal p').textContent"), text);
  await releaseReports(app);
}

describe('text typed just before a close', () => {
  let app;
  let dir;
  const file = (name) => join(dir, name);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-typed-close-'));
    for (const n of NAMES) writeFileSync(file(n), original(n));
    app = await launchApp({ files: NAMES.map(file) });
    await app.waitFor(`${activeTitle} === 'f5.md'`, { what: 'the five files to open' });
    // Every close here must find the typed text unsaved, however long the
    // driver takes on a busy machine.
    await autosaveOff(app);
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const saveFromQuestion = async (name) => {
    await app.click(await byText(app, '.modal-actions button', '保存'));
    await app.waitFor("document.querySelector('.modal') === null");
    assert.equal(readFileSync(file(name), 'utf8'), edited(name));
  };

  test('Ctrl+W right after typing asks, and 保存 writes the typed text', async () => {
    await focusParagraph(app, 'f5.md');
    await typeThen(app, [{ type: 'keyDown', value: CTRL }, ...keyTap('w'), { type: 'keyUp', value: CTRL }]);
    await expectQuestion(app, '保存修改？', '「f5.md」有未保存的修改，关闭前是否保存？');
    assert.equal(readFileSync(file('f5.md'), 'utf8'), original('f5.md'), 'nothing is written before the answer');
    await saveFromQuestion('f5.md');
    assert.deepEqual(await app.executeScript(titles), ['欢迎', 'f1.md', 'f2.md', 'f3.md', 'f4.md']);
  });

  test("the tab's close button right after typing asks", async () => {
    await focusParagraph(app, 'f4.md');
    await typeThen(app);
    await app.click(await app.find('.tab.active .tab-close'));
    await expectQuestion(app, '保存修改？', '「f4.md」有未保存的修改，关闭前是否保存？');
    await saveFromQuestion('f4.md');
    assert.deepEqual(await app.executeScript(titles), ['欢迎', 'f1.md', 'f2.md', 'f3.md']);
  });

  test('关闭右侧标签页 and 关闭其他标签页 right after typing ask about the typed tab', async () => {
    // Typed in f3, closed from the menu of f2 on its left.
    await focusParagraph(app, 'f3.md');
    await typeThen(app);
    await rightClick(app, await byText(app, '.tab-title', 'f2.md'));
    await app.click(await byText(app, '.context-menu [role=menuitem]', '关闭右侧标签页'));
    await expectQuestion(app, '保存修改？', '「f3.md」有未保存的修改，关闭前是否保存？');
    await saveFromQuestion('f3.md');
    assert.deepEqual(await app.executeScript(titles), ['欢迎', 'f1.md', 'f2.md']);

    // Typed in f2, every other tab closed from the menu of f1.
    await focusParagraph(app, 'f2.md');
    await typeThen(app);
    await rightClick(app, await byText(app, '.tab-title', 'f1.md'));
    await app.click(await byText(app, '.context-menu [role=menuitem]', '关闭其他标签页'));
    await expectQuestion(app, '保存修改？', '「f2.md」有未保存的修改，关闭前是否保存？');
    await saveFromQuestion('f2.md');
    assert.deepEqual(await app.executeScript(titles), ['f1.md']);
  });

  test('a tab is dirty at the first key, before its text is reported, and clean again after an undo', async () => {
    await focusParagraph(app, 'f1.md');
    await typeThen(app);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab to turn dirty' });
    assert.equal(await app.executeScript('return window.__heldReports.length > 0'), true, 'the report is still due');
    // Undo back to the reported text. Keys that reach the editor far apart (a
    // loaded machine) are separate steps in its history, so undo step by step
    // until the paragraph reads as before: at most one step per typed key.
    const paragraph = "document.querySelector('.tab-pane.active .ProseMirror p').textContent";
    for (let step = 0; step < TYPED.length; step++) {
      const before = await app.executeScript(`return ${paragraph}`);
      if (before === 'first line') break;
      await press(app, [CTRL], ['z']);
      await app.waitFor(`${paragraph} !== ${JSON.stringify(before)}`, { what: 'an undo step' });
    }
    await releaseReports(app);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the tab to turn clean' });
    assert.equal(await app.executeScript("return document.querySelector('.tab-pane.active .ProseMirror p').textContent"), 'first line');
  });

  test("the window's close button right after typing asks 退出前保存？, and 保存并退出 writes the text", async () => {
    await focusParagraph(app, 'f1.md');
    await typeThen(app);
    await app.click(await app.find('.titlebar .win-close'));
    await expectQuestion(app, '退出前保存？', '以下文档有未保存的修改：f1.md。未命名草稿已自动留存，下次启动可恢复。');
    assert.equal(readFileSync(file('f1.md'), 'utf8'), original('f1.md'));
    await app.click(await byText(app, '.modal-actions button', '保存并退出'));
    await app.waitForExit();
    assert.equal(readFileSync(file('f1.md'), 'utf8'), edited('f1.md'));
  });
});
