// Typing and moving the cursor render the status bar and the tab strip, not
// the window's controller: the real app counts the controller's and the menu
// bar's renders on `window.__vantorelRenders`.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { CTRL, launchAtWelcome, press } from './app_helpers.mjs';

const LEFT = '\uE012';
const UP = '\uE013';
const END = '\uE010';
const status = "return document.querySelector('.statusbar').textContent";
const renders = 'return { ...(window.__vantorelRenders || {}) }';
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The render counts once the page has been quiet for a while (start-up steps
// finish after the first paint).
async function settledRenders(app) {
  let last = await app.executeScript(renders);
  for (let i = 0; i < 30; i++) {
    await pause(700);
    const now = await app.executeScript(renders);
    if (JSON.stringify(now) === JSON.stringify(last)) return now;
    last = now;
  }
  throw new Error(`the page kept rendering: ${JSON.stringify(last)}`);
}

describe('the controller while typing', () => {
  let app;

  before(async () => {
    app = await launchAtWelcome();
  });

  after(async () => {
    if (app) await app.close();
  });

  test('keys and cursor moves update the status bar without rendering the controller or the menus', async () => {
    await app.click(await app.find('.tab-pane.active .ProseMirror p:last-of-type'));
    await press(app, [], [END]);
    const before = await settledRenders(app);
    assert.ok(before.App > 0 && before.MenuBar > 0, JSON.stringify(before));
    const statusBefore = await app.executeScript(status);
    assert.match(statusBefore, /已保存/);

    // Typing: the tab turns dirty at once, the counts follow the text.
    await app.sendKeys(await app.find('.tab-pane.active .ProseMirror'), ' renders 计数');
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab to turn dirty' });
    const words = (s) => Number(/字数：(\d+)/.exec(s)[1]);
    await app.waitFor(`/字数：${words(statusBefore) + 3}字符/.test(document.querySelector('.statusbar').textContent)`, {
      what: 'the counts of the typed words',
    });
    assert.match(await app.executeScript(status), /未保存/);

    // Cursor moves: the position in the status bar follows.
    const col = (s) => /行：(\d+)，列：(\d+)/.exec(s).slice(1).join(',');
    const posTyped = col(await app.executeScript(status));
    await press(app, [], [LEFT, LEFT, LEFT]);
    await app.waitFor(`(/行：(\\d+)，列：(\\d+)/.exec(document.querySelector('.statusbar').textContent) || []).slice(1).join(',') !== '${posTyped}'`, {
      what: 'the cursor position to move left',
    });
    await press(app, [], [UP]);
    const after = await settledRenders(app);
    assert.deepEqual({ App: after.App, MenuBar: after.MenuBar }, { App: before.App, MenuBar: before.MenuBar });

    // The counter is live: a new tab renders the controller.
    await press(app, [CTRL], ['n']);
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === '未命名'");
    assert.ok((await app.executeScript(renders)).App > before.App);
  });
});
