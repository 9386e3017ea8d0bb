// Images in a document a writer has just created, in the real window: an
// image inserted after the document's first save is drawn (its relative
// source resolves against the path the document got by that save).
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, chooseInChooser, menu, press, squarePng } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';

describe('images in a new document', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-images-'));
    writeFileSync(join(dir, 'pic.png'), squarePng(40, [200, 30, 30]));
    app = await launchApp();
    await app.waitFor(`document.querySelector('${EDITOR}') !== null`);
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('an image inserted after the first save is drawn', async () => {
    await press(app, [CTRL], ['n']);
    await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent !== '欢迎' && document.querySelector('${EDITOR}') !== null`);
    await app.sendKeys(await app.find(EDITOR), '正文');
    await chooseInChooser(() => press(app, [CTRL], ['s']), '^保存$', join(dir, 'fresh'));
    // (the chooser may complete the typed name its own way: any Markdown name will do)
    await app.waitFor("/^fresh.*\\.md$/.test(document.querySelector('.tab.active .tab-title')?.textContent ?? '') && document.querySelector('.tab.active .tab-dirty') === null", {
      what: 'the saved document',
    });
    await chooseInChooser(() => menu(app, '格式', '图片…'), '^打开$', join(dir, 'pic.png'));
    const IMG = `${EDITOR} img[alt="pic.png"]`;
    await app.waitFor(`document.querySelector('${IMG}') !== null`, { what: 'the inserted image' });
    await app.waitFor(`document.querySelector('${IMG}').complete && document.querySelector('${IMG}').naturalWidth === 40`, {
      what: 'the image drawn from its file',
    });
    await app.screenshot('image-after-first-save');
  });
});
