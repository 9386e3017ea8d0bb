// The real app under Xvfb: a GBK file given on the command line opens in a
// tab, is edited, saved with the save shortcut after the UTF-8 question, and
// lands on disk as UTF-8 with its CRLF line ends; a later start hands its file
// to the running window; a screenshot of the whole window with the document.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, END, byText, docText, press } from './app_helpers.mjs';
import { launchApp, runLaterStart } from './lib/app.mjs';

const activeTitle = "document.querySelector('.tab.active .tab-title')?.textContent";

describe('documents in the real window', () => {
  let app;
  let dir;
  let gbk;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-docs-'));
    gbk = join(dir, '笔记.md');
    const text = '# 中文标题\r\n\r\n第一段文字。\r\n\r\n第二段文字。\r\n';
    writeFileSync(gbk, execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text }));
    writeFileSync(join(dir, 'notes.txt'), 'x');
    // Only existing .md/.markdown files open; options and other files are skipped.
    app = await launchApp({ files: [join(dir, 'notes.txt'), '-x.md', gbk, join(dir, 'missing.md')] });
    await app.waitFor(`${activeTitle} === '笔记.md'`, { what: 'the GBK file to open in the active tab' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('the GBK file shows its text, and the status bar its encoding and line ending', async () => {
    await app.waitFor(`${docText('.tab-pane.active .ProseMirror h1')} === '中文标题'`);
    const status = await app.executeScript("return document.querySelector('.statusbar').textContent");
    assert.match(status, /GBKCRLF已保存/);
    assert.match(status, /桌面模式$/);
    assert.deepEqual(
      await app.executeScript("return [...document.querySelectorAll('.tab-title')].map((e) => e.textContent)"),
      ['欢迎', '笔记.md'],
    );
  });

  test('typing, the save shortcut and the UTF-8 confirmation write UTF-8 with the original line ends', async () => {
    await app.click(await app.find('.tab-pane.active .ProseMirror p:last-of-type'));
    await press(app, [], [END, 'A', 'B', 'C']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab to turn dirty' });
    const before = readFileSync(gbk);
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '文档编码将转为 UTF-8'");
    assert.match(
      await app.executeScript("return document.querySelector('.modal p').textContent"),
      /^「笔记.md」原是 GBK 编码。/,
    );
    assert.deepEqual(readFileSync(gbk), before, 'nothing is written before the answer');
    await app.click(await app.find('.modal .primary'));
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the tab to turn clean' });
    const bytes = readFileSync(gbk);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    assert.notEqual(bytes[0], 0xef, 'no byte-order mark is added');
    assert.equal(text, '# 中文标题\r\n\r\n第一段文字。\r\n\r\n第二段文字。ABC\r\n');
    assert.match(await app.executeScript("return document.querySelector('.statusbar').textContent"), /UTF-8CRLF已保存/);

    // The conversion is asked once: the next save writes at once.
    await press(app, [], ['D']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null");
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null");
    assert.equal(await app.executeScript("return document.querySelector('.modal')"), null);
    assert.match(readFileSync(gbk, 'utf8'), /第二段文字。ABCD\r\n$/);
  });

  test('a later start hands its file to the running window', async () => {
    const other = join(dir, 'second.md');
    writeFileSync(other, '# 第二个文件\n');
    const r = await runLaterStart(app.dataHome, [other]);
    assert.equal(r.code, 0, r.stderr);
    await app.waitFor(`${activeTitle} === 'second.md'`, { what: 'the handed-over file to open' });
    await app.waitFor(`${docText('.tab-pane.active .ProseMirror h1')} === '第二个文件'`);
  });

  test('a screenshot of the whole window with the document open', async () => {
    await app.click(await byText(app, '.tab-title', '笔记.md'));
    await app.waitFor(`${activeTitle} === '笔记.md'`);
    await app.executeAsync('return new Promise((r) => setTimeout(r, 1500))');
    const png = await app.screenshot('app-document-window');
    assert.ok(statSync(png).size > 10000);
  });
});
