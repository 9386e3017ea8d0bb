// The real app under Xvfb: small documents whose structure a careless writer
// damages are opened, typed into and saved, then the typing is undone and
// they are saved again. The file on disk must then render, with the
// CommonMark reference renderer, the same as the file did before.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, byText, delay, docText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { HtmlRenderer, Parser } = require('commonmark');
const parser = new Parser();
const renderer = new HtmlRenderer();

// The editor holds a mark once over a stretch of text, so emphasis inside
// emphasis (strong inside strong) is compared as that mark once.
function render(md) {
  const open = new Map();
  return renderer.render(parser.parse(md)).replace(/<(\/?)(em|strong|del)>/g, (tag, close, name) => {
    const stack = open.get(name) ?? [];
    open.set(name, stack);
    if (close) return stack.pop() ? tag : '';
    const outer = !stack.includes(true);
    stack.push(outer);
    return outer ? tag : '';
  });
}

// [file name, content]
const fixtures = [
  ['list-in-item.md', '- - foo\n'],
  ['code-in-item.md', '-\t\tfoo\n'],
  ['fence-in-item.md', '- a\n- ```\n  b\n\n\n  ```\n- c\n'],
  ['three-lists.md', '1. - 2. foo\n'],
  ['heading-in-item.md', '- # Foo\n- Bar\n  ---\n  baz\n'],
  ['quote-in-item.md', '> 1. > Blockquote\n> continued here.\n'],
  ['empty-links.md', 'see [](./target.md) and []()\n'],
  ['nested-emphasis.md', '*(*foo*)* ****foo****\n\n**foo *bar **baz**\nbim* bop**\n'],
  ['emphasis-in-link.md', '[*foo* bar][]\n\n[*foo* bar]: /url "title"\n'],
  ['definition-in-item.md', '- a\n- b\n\n  [ref]: /url\n- d\n'],
];

const activeTitle = "document.querySelector('.tab.active .tab-title')?.textContent";
const clean = "document.querySelector('.tab.active .tab-dirty') === null";
// Autosave stays on: a tick may save the tab between the edit and the look for
// its dirty mark (and a save the suite asks for then comes while that one
// writes), so the suite waits for the edit in the editor's text, and for the
// tab to be clean once it asked for the save.
const editorHasZ = `(${docText('.tab-pane.active .ProseMirror')} ?? '').includes('Z')`;

// Waits until the active tab is clean and its file holds the typed letter, or
// no longer does: the save asked for has ended.
async function saved(app, file, withZ, what) {
  const until = Date.now() + 60_000;
  while (Date.now() < until) {
    if (/Z/.test(readFileSync(file, 'utf8')) === withZ && (await app.executeScript(`return ${clean};`))) return;
    await delay(100);
  }
  throw new Error(`timed out waiting for ${what}${await app.whatIsShown()}`);
}

describe('saving through the editor keeps what a document means', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-meaning-'));
    for (const [name, text] of fixtures) writeFileSync(join(dir, name), text);
    app = await launchApp({ files: fixtures.map(([name]) => join(dir, name)) });
    await app.waitFor(`document.querySelectorAll('.tab-title').length === ${fixtures.length + 1}`, {
      what: 'every document to open in a tab',
    });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('typed, saved, undone and saved again, each file renders as before', async () => {
    const changed = [];
    for (const [name, original] of fixtures) {
      const file = join(dir, name);
      // Ten tabs overflow the strip, whose scroll bar then lies over the
      // titles: the tab is activated by a click event on its title.
      const tab = await byText(app, '.tab-title', name);
      await app.executeScript('arguments[0].click()', [{ [ELEMENT]: tab }]);
      await app.waitFor(`${activeTitle} === '${name}'`);
      await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: `${name} in the editor` });
      await app.click(await app.find('.tab-pane.active .ProseMirror'));
      await press(app, [CTRL], [END]);
      await press(app, [], ['Z']);
      await app.waitFor(editorHasZ, { what: `the typed letter in ${name}` });
      await press(app, [CTRL], ['s']);
      await saved(app, file, true, `${name} to be saved with the typed letter`);

      await press(app, [CTRL], ['z']);
      await app.waitFor(`!${editorHasZ}`, { what: `the typed letter in ${name} to be undone` });
      await press(app, [CTRL], ['s']);
      await saved(app, file, false, `${name} to be saved again without the undone letter`);
      const written = readFileSync(file, 'utf8');
      if (render(written) !== render(original)) changed.push({ name, original, written });
    }
    assert.deepEqual(changed, []);
  });
});
