// The editor's own behaviour in the real app's web view under Xvfb: typed
// bold text shows its Markdown markers at the cursor (and only there, never
// in the saved file), Tab in a code block indents its line, and focus mode
// dims every top-level block but the one with the cursor.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, END, byText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const TAB = '\uE004';
const SHIFT = '\uE008';
const HOME = '\uE011';
const original = '# 标题\n\n第一段文字\n\n```\nalpha\nbeta\n```\n\n- 列表一\n- 列表二\n\n最后一段\n';

describe('editor plugins in the app', () => {
  let app;
  let dir;
  let file;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-plugins-'));
    file = join(dir, 'plugins.md');
    writeFileSync(file, original);
    app = await launchApp({ files: [file] });
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'plugins.md'");
    await app.waitFor(`document.querySelector('${EDITOR} pre') !== null`, { what: 'the document in the editor' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const markers = `[...document.querySelectorAll('${EDITOR} .md-marker')].map((m) => m.textContent)`;

  test('typed bold text shows its markers at the cursor and not elsewhere; the file keeps only the real ones', async () => {
    await app.click(await byText(app, `${EDITOR} > p`, '最后一段'));
    await press(app, [CTRL], [END]);
    await app.sendKeys(await app.find(EDITOR), ' **加粗**');
    await app.waitFor(`document.querySelector('${EDITOR} > p:last-child strong')?.textContent === '加粗'`, { what: 'the bold text' });
    await app.waitFor(`JSON.stringify(${markers}) === '["**","**"]'`, { what: 'the bold markers at the cursor' });
    assert.equal(await app.executeScript(`return document.querySelector('${EDITOR} > p:last-child').textContent`), '最后一段 **加粗**');
    // The markers are drawn faint and take no pointer or selection.
    const look = await app.executeScript(
      `const s = getComputedStyle(document.querySelector('${EDITOR} .md-marker'));
       return [s.opacity, s.pointerEvents, s.userSelect || s.webkitUserSelect];`,
    );
    assert.deepEqual(look, ['0.55', 'none', 'none']);
    await app.screenshot('editor-plugins-bold-markers');
    // Moving into another block takes them away.
    await app.click(await app.find(`${EDITOR} h1`));
    await app.waitFor(`JSON.stringify(${markers}) === '["# "]'`, { what: 'only the heading marker' });
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the save' });
    assert.equal(readFileSync(file, 'utf8'), original.replace('最后一段\n', '最后一段 **加粗**\n'));
  });

  test('Tab in a code block indents the line and keeps the focus; Shift+Tab takes it back', async () => {
    const code = `document.querySelector('${EDITOR} pre code')?.textContent`;
    await app.click(await app.find(`${EDITOR} pre`));
    await press(app, [], [HOME, TAB]);
    const indented = await app.executeScript(`return ${code}`);
    assert.ok(['  alpha\nbeta', 'alpha\n  beta'].includes(indented), JSON.stringify(indented));
    assert.equal(await app.executeScript(`return document.activeElement?.matches('${EDITOR}') === true`), true);
    await press(app, [SHIFT], [TAB]);
    assert.equal(await app.executeScript(`return ${code}`), 'alpha\nbeta');
    assert.equal(await app.executeScript(`return document.activeElement?.matches('${EDITOR}') === true`), true);
  });

  test('focus mode dims every top-level block but the list holding the cursor', async () => {
    await app.click(await byText(app, '.menu-title', '视图'));
    await app.click(await byText(app, '.menu-label', '专注模式'));
    await app.click(await byText(app, `${EDITOR} li`, '列表二'));
    const state = `[...document.querySelector('${EDITOR}').children].map((b) => b.tagName + (b.classList.contains('focus-dim') ? ':dim' : ''))`;
    await app.waitFor(`JSON.stringify(${state}) === '["H1:dim","P:dim","PRE:dim","UL","P:dim"]'`, { what: 'every block but the list dimmed' });
    await app.waitFor(`getComputedStyle(document.querySelector('${EDITOR} > h1')).opacity === '0.32'`, { what: 'the dimmed look' });
    await app.screenshot('editor-plugins-focus-mode');
    // Turned off again, nothing stays dimmed.
    await app.click(await byText(app, '.menu-title', '视图'));
    await app.click(await byText(app, '.menu-label', '专注模式'));
    await app.waitFor(`document.querySelector('${EDITOR} .focus-dim') === null`, { what: 'no dimmed block' });
  });
});
