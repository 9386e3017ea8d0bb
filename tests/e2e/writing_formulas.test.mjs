// Writing and editing formulas in the WYSIWYG editor as a writer does, with
// real keys and pointer: "$$" and Enter makes a formula block whose source is
// typed at once; a click on a formula opens its source in place, Enter keeps
// it, Escape puts it back. The file keeps `$…$` and `$$` lines.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, launchWithFiles, openTab as openTabOf, press } from './app_helpers.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const field = `document.activeElement?.matches('${EDITOR} .math-source') === true`;
const values = (kind) => `[...document.querySelectorAll('${EDITOR} .math-${kind}')].map((e) => e.dataset.value)`;

const FILES = {
  'new.md': '开头\n',
  'inline.md': '质能 $E=mc^2$ 方程。\n',
  'block.md': '前\n\n$$\na+b\n$$\n\n后\n',
};

describe('formulas written in place', () => {
  let app;
  let dir;
  const path = (name) => join(dir, name);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-formulas-'));
    for (const [name, text] of Object.entries(FILES)) writeFileSync(path(name), text);
    app = await launchWithFiles(Object.keys(FILES).map(path));
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const openTab = (name) => openTabOf(app, name);
  const save = async (name) => {
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: `${name} to turn dirty` });
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: `${name} to be saved` });
    return readFileSync(path(name), 'utf8');
  };
  const clickFormula = async (selector, index = 0) => {
    const el = await app.executeScript(`return document.querySelectorAll('${EDITOR} ${selector}')[${index}]`);
    await app.click(el[ELEMENT]);
    await app.waitFor(field, { what: 'the formula source field' });
  };

  test('"$$" and Enter: the formula is typed at once, Enter renders it and the cursor goes below', async () => {
    await openTab('new.md');
    await app.click(await app.find(`${EDITOR} p`));
    await press(app, [CTRL], ['\uE010']);
    await press(app, [], [ENTER, '$', '$', ENTER]);
    await app.waitFor(field, { what: 'the new formula to take the keys' });
    await press(app, [], [...'x^2+1']);
    await app.waitFor(`${values('block')}[0] === 'x^2+1'`, { what: 'the typed source in the formula' });
    await app.waitFor(`document.querySelector('${EDITOR} .math-block .katex') !== null`, { what: 'the drawing to follow the source' });
    await press(app, [], [ENTER, ...'next']);
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} p')].some((p) => p.textContent === 'next')`, { what: 'the text below' });
    assert.equal(await app.executeScript(`return document.querySelector('${EDITOR} .math-source')`), null, 'the field is closed');
    await app.screenshot('formula-typed');
    assert.equal(await save('new.md'), '开头\n\n$$\nx^2+1\n$$\n\nnext\n');
  });

  test('a click on an inline formula edits its source in place; Enter keeps it', async () => {
    await openTab('inline.md');
    await clickFormula('.math-inline');
    assert.equal(await app.executeScript(`return document.activeElement.value`), 'E=mc^2');
    await app.screenshot('formula-inline-editing');
    await press(app, [CTRL], ['a']);
    await press(app, [], [...'a^2+b^2', ENTER]);
    await app.waitFor(`${values('inline')}[0] === 'a^2+b^2'`);
    // The cursor is right after the formula: typing goes on there.
    await press(app, [], ['!']);
    await app.waitFor(`document.querySelector('${EDITOR} p').textContent.includes('! 方程')`, { what: 'the key typed after the formula' });
    assert.equal(await save('inline.md'), '质能 $a^2+b^2$! 方程。\n');
  });

  test('Escape puts the source back; the document stays as it was', async () => {
    await openTab('block.md');
    await clickFormula('.math-block');
    assert.equal(await app.executeScript(`return document.activeElement.value`), 'a+b');
    await press(app, [], [...'+c']);
    await app.waitFor(`${values('block')}[0] === 'a+b+c'`);
    await press(app, [], [ESCAPE]);
    await app.waitFor(`${values('block')}[0] === 'a+b'`, { what: 'the source put back' });
    await app.waitFor(`document.querySelector('${EDITOR} .math-block.ProseMirror-selectednode') !== null`, { what: 'the formula left selected' });
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the tab clean again' });
    assert.equal(readFileSync(path('block.md'), 'utf8'), FILES['block.md']);
  });
});
