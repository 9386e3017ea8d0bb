// The real app under Xvfb: find and replace all through the find bar, then
// save; the file holds exactly the replaced text.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, byText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const clean = "document.querySelector('.tab.active .tab-dirty') === null";
const count = "document.querySelector('.findbar .find-count')?.textContent";

describe('find and replace in the window', () => {
  let app;
  let dir;
  let file;
  const original = 'apple pie\n\n**apple** tart and pineapple\n\n- an apple a day\n';

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-find-'));
    file = join(dir, 'fruit.md');
    writeFileSync(file, original);
    app = await launchApp({ files: [file] });
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'fruit.md'");
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the document in the editor' });
    await app.keepNotices();
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('whole-word replace all in the rich editor, then save', async () => {
    await app.click(await app.find('.tab-pane.active .ProseMirror'));
    await press(app, [CTRL], ['h']);
    await app.waitFor("document.activeElement?.matches('.findbar .find-input') === true", { what: 'the find bar to take the focus' });
    const [query, replacement] = await app.executeScript("return [...document.querySelectorAll('.findbar .find-input')]");
    await app.sendKeys(Object.values(query)[0], 'apple');
    await app.waitFor(`${count} === '1 / 4'`, { what: 'four matches, the first selected' });
    await app.click(await byText(app, '.findbar .find-toggle', '整词'));
    await app.waitFor(`${count} === '1 / 3'`, { what: 'three whole-word matches' });
    await app.sendKeys(Object.values(replacement)[0], 'pear');
    await app.click(await byText(app, '.findbar .find-action', '全部替换'));
    await app.waitForNotice(/^\s*已替换 3 处\s*$/, { what: 'the notice' });
    await press(app, [CTRL], ['s']);
    await app.waitFor(clean, { what: 'the document to be saved' });
    assert.equal(readFileSync(file, 'utf8'), 'pear pie\n\n**pear** tart and pineapple\n\n- an pear a day\n');
    // Escape closes the bar.
    await press(app, [], ['\uE00C']);
    await app.waitFor("document.querySelector('.findbar') === null", { what: 'the bar to close' });
  });
});
