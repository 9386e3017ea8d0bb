// Writing in a large document while the rest of it is still loading, in the
// real window: what is typed in the part already shown is kept, the tab turns
// dirty once the load completes, and saving writes the edit with the whole
// document. A document loaded without an edit stays clean.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const loading = "document.querySelector('.tab-pane.active .pane-loading-badge') !== null";
const loaded = "document.querySelector('.tab-pane.active .pane-loading-badge') === null";
const dirty = "document.querySelector('.tab.active .tab-dirty') !== null";

const big = (mark) =>
  `# ${mark}\n\n开头一段\n\n` +
  Array.from({ length: 10000 }, (_, i) => `## 第 ${i} 节\n\n段落 ${i}：${'正文文字'.repeat(30)}\n`).join('\n') +
  '\n结尾一段\n';

describe('edits while a large document loads', () => {
  let dir;
  let apps = [];

  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-load-'));
  });

  after(async () => {
    for (const app of apps) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('typed in the shown part during the load: kept, dirty at completion, saved whole', async () => {
    const file = join(dir, 'edited.md');
    const text = big('EDITED');
    writeFileSync(file, text);
    const app = await launchApp({ files: [file] });
    apps.push(app);
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} p')].some((p) => p.textContent === '开头一段')`, { what: 'the first chunk' });
    await app.waitFor(loading, { what: 'the rest still loading' });
    const p = await app.executeScript(`return [...document.querySelectorAll('${EDITOR} p')].find((p) => p.textContent === '开头一段')`);
    await app.click(p[ELEMENT]);
    await press(app, [], [END, ...'XYZ']);
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} p')].some((p) => p.textContent === '开头一段XYZ')`, { what: 'the typed text' });
    await app.waitFor(loaded, { what: 'the load to complete', timeoutMs: 120000 });
    await app.waitFor(dirty, { what: 'the tab to turn dirty' });
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the save', timeoutMs: 60000 });
    const saved = readFileSync(file, 'utf8');
    assert.ok(saved.includes('\n开头一段XYZ\n'), 'the edit is saved');
    assert.ok(saved.includes('段落 9999：'), 'the whole document is saved');
    assert.ok(saved.includes('\n结尾一段\n'));
  });

  test('loaded without an edit: the tab stays clean', async () => {
    const file = join(dir, 'untouched.md');
    writeFileSync(file, big('UNTOUCHED'));
    const app = await launchApp({ files: [file] });
    apps.push(app);
    await app.waitFor(`document.querySelector('${EDITOR} h1') !== null`, { what: 'the first chunk' });
    await app.waitFor(loaded, { what: 'the load to complete', timeoutMs: 120000 });
    // The end of the document is there, and nothing marked the tab.
    await app.waitFor(`document.querySelector('.statusbar')?.textContent.includes('已保存')`);
    assert.equal(await app.executeScript(`return ${dirty}`), false);
  });
});
