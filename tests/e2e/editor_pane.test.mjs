// The WYSIWYG editor inside the real app's web view under Xvfb: typing into
// the document of the window edits it, and the edit reaches the tab.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './lib/app.mjs';

const EDITOR = '.editor-scroll.active .ProseMirror';

describe('the editor pane in the app', () => {
  let app;

  before(async () => {
    app = await launchApp();
    await app.waitFor(`document.querySelector('${EDITOR} p') !== null`, { what: 'the editor' });
  });

  after(async () => {
    if (app) await app.close();
  });

  test('typing edits the document and turns its tab dirty', async () => {
    assert.equal(await app.executeScript("return document.querySelector('.tab-dirty') === null"), true);
    const heading = await app.find(`${EDITOR} h1`);
    await app.click(heading);
    // End, then the text; Enter, a list marker and an item
    await app.sendKeys(await app.find(EDITOR), '\uE010 编辑过\uE007- 新条目');
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} h1')].some((h) => h.textContent.endsWith(' 编辑过'))`, {
      what: 'the typed heading text',
    });
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} li')].some((li) => li.textContent === '新条目')`, {
      what: 'the new list item',
    });
    // the edit reaches the tab 200 ms after the last key
    await app.waitFor("document.querySelector('.tab-dirty') !== null", { what: 'the tab to turn dirty' });
  });
});
