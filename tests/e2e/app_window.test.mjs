// The real app under Xvfb: the window's chrome around the welcome tab, the
// default shortcuts through real key events, typing Chinese text in the
// editor, the menus, the shortcut settings, and a screenshot of the window.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { CTRL, byText, launchAtWelcome, press } from './app_helpers.mjs';

const titles = "return [...document.querySelectorAll('.tab-title')].map((e) => e.textContent)";
const status = "return document.querySelector('.statusbar').textContent";

describe('the window of the real app', () => {
  let app;

  before(async () => {
    app = await launchAtWelcome();
  });

  after(async () => {
    if (app) await app.close();
  });

  test('the chrome shows the welcome tab, the window buttons and the desktop mode', async () => {
    assert.equal(await app.executeScript("return document.querySelector('.titlebar-name').textContent"), '欢迎 — vantorel');
    assert.deepEqual(
      await app.executeScript("return [...document.querySelectorAll('.titlebar button')].map((b) => b.getAttribute('aria-label'))"),
      ['最小化', '最大化或还原', '关闭'],
    );
    assert.match(await app.executeScript(status), /UTF-8LF已保存即时渲染100%桌面模式$/);
  });

  test('real key events run the shortcuts; Chinese text typed in a new tab makes it dirty', async () => {
    await press(app, [CTRL], ['n']);
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === '未命名'");
    await app.waitFor("document.activeElement?.closest('.tab-pane.active .ProseMirror') != null", {
      what: 'the new tab\'s editor to take the focus',
    });
    await app.sendKeys(await app.find('.tab-pane.active .ProseMirror'), '你好，世界');
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the new tab to turn dirty' });
    // The tab turns dirty at the first key; the counts follow the editor's
    // report of its text a moment later.
    await app.waitFor("document.querySelector('.statusbar').textContent.includes('字数：4字符：6')", {
      what: 'the counts of the typed text',
    });
    assert.match(await app.executeScript(status), /字数：4字符：6/);
    assert.equal(await app.executeScript("return document.querySelector('.titlebar-dirty') !== null"), true);
    await press(app, [CTRL], ['=', '=']);
    await app.waitFor("document.querySelector('.statusbar').textContent.includes('120%')");
    await press(app, [CTRL], ['-']);
    await app.waitFor("document.querySelector('.statusbar').textContent.includes('110%')");
  });

  test('closing a dirty tab asks 保存修改？ and 不保存 closes it', async () => {
    await press(app, [CTRL], ['w']);
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '保存修改？'");
    assert.equal(
      await app.executeScript("return document.querySelector('.modal p').textContent"),
      '「未命名」有未保存的修改，关闭前是否保存？',
    );
    await app.click(await byText(app, '.modal-actions button', '不保存'));
    await app.waitFor("document.querySelector('.modal') === null");
    assert.deepEqual(await app.executeScript(titles), ['欢迎']);
  });

  test('the menus and the shortcut settings open', async () => {
    await app.click(await byText(app, '.menu-title', '文件'));
    await app.waitFor("document.querySelector('[role=menu]')?.getAttribute('aria-label') === '文件'");
    assert.equal(await app.executeScript("return [...document.querySelectorAll('.menu-item')].find((e) => e.textContent.includes('设为 .md 默认打开方式')).disabled"), false);
    // Close 文件 first: with a menu open, pointing at another title already
    // opens that one, and the click would then close it again.
    await press(app, [], ['\uE00C']);
    await app.waitFor("document.querySelector('[role=menu]') === null");
    await app.click(await byText(app, '.menu-title', '帮助'));
    await app.waitFor("document.querySelector('[role=menu]')?.getAttribute('aria-label') === '帮助'");
    await app.click(await byText(app, '.menu-label', '快捷键设置…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '快捷键设置'");
    assert.equal(await app.executeScript("return document.querySelector('[data-action=saveAs] .kbd').textContent"), 'Ctrl+Shift+S');
    // While it is open the page-wide shortcuts are off.
    await press(app, [CTRL], ['n']);
    assert.deepEqual(await app.executeScript(titles), ['欢迎']);
    await app.click(await byText(app, '.modal-actions button', '关闭'));
    await app.waitFor("document.querySelector('.modal') === null");
  });

  test('a screenshot of the whole window', async () => {
    const png = await app.screenshot('app-window');
    assert.ok(statSync(png).size > 10000);
  });
});
