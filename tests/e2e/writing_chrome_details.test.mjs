// Details of the window a writer runs into, in the real window with the real
// pointer: a notice never takes a click from the control under it, the
// appearance dialog's 完成 is in sight at the window's default size, a
// diagram follows the window from dark to light, the source editor shows
// no focus frame, and the status bar's line and column are the source
// editor's while it is shown.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, END, byText, chooseTheme, menu, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';

// A click of the real pointer at a point of the page (not on an element:
// whatever is drawn on top there takes it, as for a user).
async function clickAt(app, [x, y]) {
  await app.cmd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
      },
    ],
  });
  await app.cmd('DELETE', '/actions');
}

// A notice goes 6 s after it shows; a busy machine can take longer than that
// between two commands of a test. While held, the page keeps the timers of
// that length (the notice's removal) instead of starting them; letting go
// starts each of them anew, so the notice then goes as usual.
const NOTICE_MS = 6000;
const holdNotices = (app) =>
  app.executeScript(`const start = window.setTimeout;
    const held = [];
    window.setTimeout = function (fn, ms, ...args) {
      if (ms === ${NOTICE_MS} && typeof fn === 'function') { held.push(() => start.call(window, fn, ms, ...args)); return 0; }
      return start.call(window, fn, ms, ...args);
    };
    window.__letNoticesGo = () => { window.setTimeout = start; held.forEach((go) => go()); delete window.__letNoticesGo; };`);
const letNoticesGo = (app) => app.executeScript('window.__letNoticesGo?.();');

const centreOf = (app, css) =>
  app.executeScript(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);

describe('the window around the document', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-chrome-details-'));
    writeFileSync(join(dir, 'doc.md'), '# 周报\n\n正文。\n\n```mermaid\ngraph TD\n  A[开始] --> B[结束]\n```\n');
    app = await launchApp({ files: [join(dir, 'doc.md')] });
    await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent === 'doc.md' && document.querySelector('${EDITOR} h1') !== null`);
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('the source editor shows no focus frame', async () => {
    await app.click(await app.find('.source-toggle'));
    await app.waitFor("document.querySelector('.cm-content') !== null", { what: 'the source editor' });
    await app.click(await app.find('.cm-content'));
    await app.waitFor("document.querySelector('.cm-editor.cm-focused') !== null", { what: 'the source editor focused' });
    const outline = await app.executeScript("const s = getComputedStyle(document.querySelector('.cm-editor')); return [s.outlineStyle, s.outlineWidth];");
    assert.ok(outline[0] === 'none' || outline[1] === '0px', `outline ${outline}`);
    await app.screenshot('chrome-details-source-focused');
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(`document.querySelector('${EDITOR}') !== null`);
  });

  test("the status bar shows the source editor's line and column in source mode", async () => {
    const HOME = '\uE011';
    const DOWN = '\uE015';
    const status = "document.querySelector('.statusbar').textContent";
    await app.click(await app.find('.source-toggle'));
    await app.waitFor("document.querySelector('.cm-content') !== null", { what: 'the source editor' });
    await app.click(await app.find('.cm-content'));
    // Line 3 of the file is "正文。": its end is column 4. In the rich editor the
    // same place is the second text block, so only the source editor's figures read 3 and 4.
    await press(app, [CTRL], HOME);
    await press(app, [], DOWN + DOWN + END);
    await app.waitFor(`${status}.includes('行：3，列：4')`, { what: 'line 3, column 4 in the status bar' });
    // The fence's closing line, typed past: the figures follow the cursor.
    await press(app, [], DOWN + DOWN + DOWN + DOWN + DOWN + END);
    await app.waitFor(`${status}.includes('行：8，列：4')`, { what: 'line 8, column 4 in the status bar' });
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(`document.querySelector('${EDITOR}') !== null`);
  });

  test('a click on 源码模式 under a notice switches the mode', async (t) => {
    await holdNotices(app);
    t.after(() => letNoticesGo(app));
    await menu(app, '文件', '导出…');
    await app.click(await byText(app, '.export-dialog button', '复制为 HTML（粘贴到公众号/网页编辑器）'));
    await app.waitFor("document.querySelector('.app-notice')?.textContent.startsWith('已复制为 HTML') === true", { what: 'the notice' });
    const covered = await app.executeScript(`
      const n = document.querySelector('.app-notice').getBoundingClientRect();
      const b = document.querySelector('.source-toggle').getBoundingClientRect();
      return n.left < b.right && b.left < n.right && n.top < b.bottom && b.top < n.bottom;`);
    assert.ok(covered, 'the notice stands over the switch (else this case shows nothing)');
    await clickAt(app, await centreOf(app, '.source-toggle'));
    await app.waitFor("document.querySelector('.cm-content') !== null", { what: 'the source editor after the click' });
    assert.ok(await app.executeScript("return document.querySelector('.app-notice') !== null"), 'the notice was still shown');
    await letNoticesGo(app);
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(`document.querySelector('${EDITOR}') !== null`);
  });

  test('the appearance dialog shows 完成 at the default window size, and it closes the dialog', async () => {
    const size = await app.executeScript('return [window.innerWidth, window.innerHeight]');
    await menu(app, '主题', '外观与自定义 CSS…');
    await app.waitFor("document.querySelector('.appearance-dialog') !== null");
    const seen = await app.executeScript(`
      const d = document.querySelector('.appearance-dialog');
      const b = [...d.querySelectorAll('.modal-actions button')].find((x) => x.textContent.trim() === '完成');
      const r = b.getBoundingClientRect(); const dr = d.getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { inDialog: r.top >= dr.top && r.bottom <= dr.bottom + 0.5, inWindow: r.bottom <= innerHeight, onTop: top === b || b.contains(top) };`);
    await app.screenshot('chrome-details-appearance');
    assert.deepEqual(seen, { inDialog: true, inWindow: true, onTop: true }, `window ${size}`);
    const done = await app.executeScript(`
      const b = [...document.querySelectorAll('.appearance-dialog .modal-actions button')].find((x) => x.textContent.trim() === '完成');
      const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);
    await clickAt(app, done);
    await app.waitFor("document.querySelector('.appearance-dialog') === null", { what: 'the dialog closed by 完成' });
  });

  test('a diagram drawn dark is drawn light when the window turns light', async () => {
    // The colour of the diagram's first box as drawn.
    const boxFill = "(() => { const r = document.querySelector('.tab-pane.active .mermaid-preview svg .node rect, .tab-pane.active .mermaid-preview svg .node polygon'); return r ? getComputedStyle(r).fill : null; })()";
    const lightness = (fill) => {
      const [r, g, b] = fill.match(/\d+/g).map(Number);
      return (r + g + b) / 3;
    };
    await app.waitFor(`${boxFill} !== null`, { what: 'the diagram drawn' });
    await chooseTheme(app, '深色护眼');
    await app.waitFor("document.documentElement.getAttribute('data-theme') === 'dark'");
    const dark = await app.waitFor(`(() => { const f = ${boxFill}; return f && (f.match(/\\d+/g) || []).slice(0, 3).reduce((a, b) => a + Number(b), 0) / 3 < 100 ? f : null; })()`, {
      what: 'the diagram drawn dark',
    });
    await chooseTheme(app, '默认');
    await app.waitFor("document.documentElement.getAttribute('data-theme') === 'light'");
    const light = await app.waitFor(`(() => { const f = ${boxFill}; return f && (f.match(/\\d+/g) || []).slice(0, 3).reduce((a, b) => a + Number(b), 0) / 3 > 160 ? f : null; })()`, {
      what: 'the diagram drawn light again',
    });
    assert.ok(lightness(light) > lightness(dark));
    await app.screenshot('chrome-details-diagram-light');
  });
});
