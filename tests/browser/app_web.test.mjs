// The window's interface in a real browser (Chromium through Playwright), in
// its web fallback mode: chrome, menus, shortcuts with real key presses, the
// shortcut settings, tab dragging and the tab menu, opening and saving.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { ROOT, serve } from './editor_support.mjs';

const dist = process.env.VANTOREL_UI_DIST || join(ROOT, 'ui/dist');
const require = createRequire(join(ROOT, 'ui/package.json'));
const { chromium } = require('playwright-core');

describe('the window in web fallback mode', () => {
  let browser;
  let server;
  let page;
  let url;
  let tmp;

  before(async () => {
    assert.ok(existsSync(join(dist, 'index.html')), `no built interface at ${dist}`);
    let index;
    ({ server, url: index } = await serve(dist, 'index.html'));
    url = new URL('/', index).href;
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
    tmp = mkdtempSync(join(tmpdir(), 'vantorel-browser-'));
  });

  after(async () => {
    await browser?.close();
    server?.close();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  afterEach(async () => {
    await page?.context().close();
  });

  beforeEach(async () => {
    const ctx = await browser.newContext({ viewport: { width: 1200, height: 760 }, acceptDownloads: true });
    // Playwright's waits allow 30 s; a loaded two-core machine may need more.
    ctx.setDefaultTimeout(60_000);
    page = await ctx.newPage();
    await page.goto(url);
    await page.waitForSelector('.tab.active');
  });

  const titles = () => page.$$eval('.tab-title', (els) => els.map((e) => e.textContent));
  const menu = async (title, item) => {
    await page.click(`.menu-title:text-is("${title}")`);
    await page.click(`.menu-item:has(.menu-label:text-is("${item}"))`);
  };

  test('starts with the welcome tab, the web mode status and no window buttons', async () => {
    assert.deepEqual(await titles(), ['欢迎']);
    assert.match(await page.textContent('.statusbar'), /Web 降级模式（调试）$/);
    assert.equal(await page.$$eval('.titlebar button', (b) => b.length), 0);
    assert.equal(await page.textContent('.titlebar-name'), '欢迎 — vantorel');
  });

  test('real key presses run the default shortcuts; Ctrl+W on the last tab shows the empty state', async () => {
    await page.keyboard.press('Control+n');
    assert.deepEqual(await titles(), ['欢迎', '未命名']);
    await page.keyboard.press('Control+Equal');
    await page.keyboard.press('Control+Equal');
    await page.keyboard.press('Control+Equal');
    assert.match(await page.textContent('.statusbar'), /130%/);
    await page.keyboard.press('Control+Minus');
    assert.match(await page.textContent('.statusbar'), /120%/);
    await page.keyboard.press('Control+w');
    await page.keyboard.press('Control+w');
    assert.equal(await page.$('.tabbar'), null);
    assert.equal(await page.textContent('.empty-state h2'), '没有打开的文档');
    await page.click('.empty-state button:text-is("新建文档")');
    assert.deepEqual(await titles(), ['未命名']);
  });

  test('the menus open, follow the pointer and disable what the web mode cannot do', async () => {
    await page.click('.menu-title:text-is("文件")');
    const file = await page.$$eval('.menu-item', (els) => els.map((e) => [e.querySelector('.menu-label').textContent, e.disabled]));
    assert.deepEqual(file.find(([l]) => l === '打开文件夹…'), ['打开文件夹…', true]);
    assert.deepEqual(file.find(([l]) => l === '设为 .md 默认打开方式…'), ['设为 .md 默认打开方式…', true]);
    assert.deepEqual(file.find(([l]) => l === '保存'), ['保存', false]);
    await page.hover('.menu-title:text-is("视图")');
    assert.equal(await page.getAttribute('[role=menu]', 'aria-label'), '视图');
    await page.mouse.click(600, 500);
    assert.equal(await page.$('[role=menu]'), null);
  });

  test('the shortcut settings rebind a key that then works at once, and keep the clash rule', async () => {
    await menu('帮助', '快捷键设置…');
    assert.equal(await page.textContent('.modal h3'), '快捷键设置');
    const row = page.locator('[data-action="new"]');
    await row.locator('button:text-is("修改")').click();
    await page.keyboard.press('Shift+A');
    assert.match(await page.textContent('.modal'), /快捷键需要带 Ctrl 或 Alt 修饰键/);
    await page.keyboard.press('Control+o');
    assert.match(await page.textContent('.conflict-note'), /Ctrl\+O 已被「打开文件」占用。/);
    await page.click('.conflict-note button:text-is("覆盖并解绑对方")');
    assert.equal(await row.locator('.kbd').textContent(), 'Ctrl+O');
    assert.equal(await page.locator('[data-action="open"] .kbd').textContent(), '（未绑定）');
    await page.click('.modal-actions button:text-is("关闭")');
    await page.keyboard.press('Control+o');
    assert.deepEqual(await titles(), ['欢迎', '未命名']);
  });

  test('dragging a tab reorders the strip; the tab menu closes the tabs to the right', async () => {
    for (let i = 0; i < 3; i++) await page.click('.tab-new');
    const ids = await page.$$eval('.tab', (els) => els.map((e) => e.dataset.tabId));
    await page.dragAndDrop(`[data-tab-id="${ids[0]}"]`, `[data-tab-id="${ids[2]}"]`);
    const after = await page.$$eval('.tab', (els) => els.map((e) => e.dataset.tabId));
    assert.deepEqual(after, [ids[1], ids[2], ids[0], ids[3]]);
    await page.click(`[data-tab-id="${ids[2]}"]`, { button: 'right' });
    await page.click('.context-menu button:text-is("关闭右侧标签页")');
    assert.deepEqual(await page.$$eval('.tab', (els) => els.map((e) => e.dataset.tabId)), [ids[1], ids[2]]);
  });

  test('the page suppresses the browser context menu except in text fields', async () => {
    const prevented = await page.evaluate(() => {
      const fire = (el) => {
        const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        el.dispatchEvent(ev);
        return ev.defaultPrevented;
      };
      const input = document.createElement('input');
      document.body.appendChild(input);
      const r = [fire(document.querySelector('.statusbar')), fire(input)];
      input.remove();
      return r;
    });
    assert.deepEqual(prevented, [true, false]);
  });

  test('a file chosen in the browser opens as an untitled tab and saving downloads it as title.md', async () => {
    const file = join(tmp, '笔记.md');
    writeFileSync(file, '# 标题\n正文');
    const chooser = page.waitForEvent('filechooser');
    await page.click('.statusbar');
    await page.keyboard.press('Control+o');
    await (await chooser).setFiles(file);
    await page.waitForFunction(() => document.querySelector('.tab.active .tab-title')?.textContent === '笔记');
    const editor = page.locator('.tab-pane.active .ProseMirror');
    await editor.waitFor();
    // The heading's text, without the Markdown markers drawn at the cursor.
    const headingText = (h) => {
      const c = h.cloneNode(true);
      c.querySelectorAll('.md-marker').forEach((m) => m.remove());
      return c.textContent;
    };
    assert.equal(await editor.locator('h1').evaluate(headingText), '标题');
    // Typing and saving at once: the save takes what was just typed.
    await editor.locator('p').click();
    await page.keyboard.press('End');
    await page.keyboard.type('，新增');
    const download = page.waitForEvent('download');
    await page.keyboard.press('Control+s');
    const d = await download;
    assert.equal(d.suggestedFilename(), '笔记.md');
    // The edited paragraph is written anew; the heading and the file's own
    // ending (no line break after the last line) are kept.
    assert.equal(readFileSync(await d.path(), 'utf8'), '# 标题\n\n正文，新增');
    assert.match(await page.textContent('.statusbar'), /已保存/);
    assert.equal(await page.$('.tab.active .tab-dirty'), null);
  });
});
