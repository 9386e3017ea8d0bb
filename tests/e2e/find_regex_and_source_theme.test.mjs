// The real app under Xvfb: a regular expression that backtracks without end
// is stopped with its message while the window goes on answering; the source
// editor follows a change of the document theme without being made anew.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, byText, chooseTheme, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const count = "document.querySelector('.findbar .find-count')?.textContent";
const inSource = "document.querySelector('.source-cm .cm-content') !== null";
const sourceText = "[...document.querySelectorAll('.source-cm .cm-line')].map((l) => l.textContent).join('\\n')";
const editorColor = "getComputedStyle(document.querySelector('.source-cm .cm-editor')).color";
const IVORY = 'rgb(171, 178, 191)';

describe('find limits and the source editor theme', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-find-limits-'));
    const file = join(dir, 'runs.md');
    // Runs of "a" before a "b": the web view's engine gives up on a single
    // runaway search after a bounded amount of backtracking, so the pattern
    // below wastes that much on each run before it matches its "b". Enough
    // runs that the whole search outlasts the time limit on a fast machine too.
    writeFileSync(file, `# 长串\n\n${`${'a'.repeat(24)}b\n\n`.repeat(64)}`);
    app = await launchApp({ files: [file] });
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'runs.md'");
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror p') !== null", { what: 'the document in the editor' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('a runaway pattern ends with its message, and the next search works', async () => {
    await app.click(await app.find('.tab-pane.active .ProseMirror p'));
    await press(app, [CTRL], ['f']);
    await app.waitFor("document.activeElement?.matches('.findbar .find-input') === true", { what: 'the find bar' });
    await app.click(await byText(app, '.findbar .find-toggle', '.*'));
    const input = Object.values(await app.executeScript("return document.querySelector('.findbar .find-input')"))[0];
    await app.sendKeys(input, '(a+)+$|b');
    await app.waitFor(`${count} === '正则表达式耗时过长'`, { what: 'the time-limit message' });
    // The window answers, and the next pattern is searched.
    await press(app, [CTRL], ['a']);
    await press(app, [], ['\uE003']);
    await app.sendKeys(input, 'a+b');
    await app.waitFor(`${count} === '1 / 64'`, { what: 'the 64 runs of a before b' });
    await press(app, [], ['\uE00C']);
    await app.waitFor("document.querySelector('.findbar') === null", { what: 'the bar to close' });
  });

  test('the source editor takes the dark theme and back, keeping its view and undo history', async () => {
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(inSource, { what: 'the source editor' });
    await app.executeScript("document.querySelector('.source-cm .cm-editor').dataset.kept = 'yes'");
    await app.waitFor("document.activeElement?.closest('.source-cm') != null", { what: 'the source editor to take the focus' });
    await app.sendKeys(Object.values(await app.executeScript("return document.querySelector('.source-cm .cm-content')"))[0], 'Z');
    await app.waitFor(`${sourceText}.includes('Z')`, { what: 'the typed letter' });
    const light = await app.executeScript(`return ${editorColor}`);
    assert.notEqual(light, IVORY);

    await chooseTheme(app, '深色护眼');
    await app.waitFor(`${editorColor} === '${IVORY}'`, { what: 'the dark editor theme' });
    assert.equal(await app.executeScript("return document.querySelector('.source-cm .cm-editor')?.dataset.kept ?? null"), 'yes', 'the same editor');
    await app.click(await app.find('.source-cm .cm-content'));
    await press(app, [CTRL], ['z']);
    await app.waitFor(`!${sourceText}.includes('Z')`, { what: 'undo to take the letter back' });

    await chooseTheme(app, '默认');
    await app.waitFor(`${editorColor} === '${light}'`, { what: 'the light editor again' });
    assert.equal(await app.executeScript("return document.querySelector('.source-cm .cm-editor')?.dataset.kept ?? null"), 'yes');
  });

  test('the cursor in source mode lands on the same character in the rich editor', async () => {
    await app.waitFor(inSource);
    // After "# 长" on the heading line, placed with the keys a writer uses:
    // the source editor takes them and draws its cursor there.
    await app.click(await app.find('.source-cm .cm-content'));
    await press(app, [CTRL], ['\uE011']);
    await press(app, [], ['\uE014', '\uE014', '\uE014']);
    await app.waitFor(
      `(() => {
        const s = getSelection();
        const line = document.querySelector('.source-cm .cm-line');
        if (!s.isCollapsed || !line || !line.contains(s.focusNode)) return false;
        const r = document.createRange();
        r.setStart(line, 0);
        r.setEnd(s.focusNode, s.focusOffset);
        return r.toString() === '# 长';
      })()`,
      { what: 'the source cursor after "# 长"' },
    );
    await app.click(await app.find('.source-toggle'));
    await app.waitFor("document.querySelector('.source-cm') === null && document.activeElement?.closest('.ProseMirror') != null", {
      what: 'the rich editor with the focus',
    });
    const caret = await app.executeScript(`
      const s = getSelection();
      const h = s.focusNode && (s.focusNode.nodeType === 1 ? s.focusNode : s.focusNode.parentElement).closest('h1');
      if (!h) return null;
      const r = document.createRange();
      r.setStart(h, 0);
      r.setEnd(s.focusNode, s.focusOffset);
      // The Markdown markers shown at the cursor are not the heading's text.
      const text = (node) => { const c = node.cloneNode(true); c.querySelectorAll('.md-marker').forEach((m) => m.remove()); return c.textContent; };
      return [text(h), text(r.cloneContents()).length];
    `);
    assert.deepEqual(caret, ['长串', 1]);
  });
});
