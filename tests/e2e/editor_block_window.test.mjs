// A long document in the real app under Xvfb draws only the blocks near the
// viewport (each run of the others is one spacer of its height): scrolling
// anywhere, the outline and Ctrl+End still show the text there, and typing at the far end saves a file that differs from the
// one opened by the typed letter only.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { bigDocument } from '../browser/editor_support.mjs';
import { CTRL, ELEMENT, END, press, until } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const PANE = '.tab-pane.active';
const EDITOR = `${PANE} .ProseMirror`;

// Page expressions: the top-level blocks drawn, and whether a heading
// with this text is displayed inside the scroller's viewport.
const displayed = `[...document.querySelector('${EDITOR}').children].filter((el) => el.classList.contains('vt-shown'))`;
const headingInView = (text) => `(() => {
  const sc = document.querySelector('${PANE}');
  const box = sc.getBoundingClientRect();
  return ${displayed}.some((el) => {
    if (el.textContent !== ${JSON.stringify(text)}) return false;
    const r = el.getBoundingClientRect();
    return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
  });
})()`;
const anyHeadingInView = `(() => {
  const sc = document.querySelector('${PANE}');
  const box = sc.getBoundingClientRect();
  return ${displayed}.filter((el) => el.tagName === 'H2').map((el) => [el.textContent, el.getBoundingClientRect()])
    .filter(([, r]) => r.height > 0 && r.bottom > box.top && r.top < box.bottom).map(([t]) => t);
})()`;

describe('a long document in the editor', () => {
  let app;
  let dir;
  let file;
  let text;
  let sections;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-window-'));
    file = join(dir, 'long.md');
    text = bigDocument(400e3);
    sections = text.split('\n## ').length - 1;
    writeFileSync(file, text);
    app = await launchApp({ files: [file] });
    await app.waitFor(
      `document.querySelector('.tab.active .tab-title')?.textContent === 'long.md' &&
       document.querySelector('${EDITOR}.vt-windowed') !== null &&
       document.querySelector('${PANE} .pane-loading-badge') === null &&
       document.querySelector('${EDITOR}').childNodes.length >= ${2 * sections + 1}`,
      { what: 'the long document loaded', timeoutMs: 120000 },
    );
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('scrolling, the outline and Ctrl+End show the text there, and the saved file is the opened one', async () => {
    // The blocks not drawn are a few spacers, not an element each.
    const counts = await app.executeScript(
      `const ed = document.querySelector('${EDITOR}');
       return [${displayed}.length, ed.childNodes.length, ed.children.length, ed.querySelectorAll(':scope > .vt-spacer').length,
               ed.querySelectorAll(':scope > .vt-stand-in').length]`,
    );
    assert.ok(counts[0] < 80 && counts[1] > 2 * sections, `displayed ${counts[0]} of ${counts[1]} blocks`);
    // Of the stand-ins, one in 64 is an element without a box, the others comments.
    const standIns = counts[4];
    assert.ok(standIns >= 1 && standIns <= Math.ceil(counts[1] / 64), `${standIns} stand-ins are elements, of ${counts[1]} blocks`);
    assert.ok(counts[3] >= 1 && counts[2] - standIns <= counts[0] + 3, `${counts[2]} elements for ${counts[0]} blocks drawn, ${counts[3]} spacers and ${standIns} stand-ins`);
    // The scroll height stands for the whole document: the spacers are as tall as their blocks.
    const tall = await app.executeScript(`const sc = document.querySelector('${PANE}'); return sc.scrollHeight / sc.clientHeight;`);
    assert.ok(tall > 50, `the document is many screens tall (${tall})`);
    assert.equal(await app.executeScript(`return ${headingInView('第 0 节')}`), true);

    // Anywhere the scroll bar goes, there is text in the viewport.
    for (const part of [0.37, 0.81, 0.52, 1]) {
      await app.executeScript(`const sc = document.querySelector('${PANE}'); sc.scrollTop = (sc.scrollHeight - sc.clientHeight) * ${part};`);
      await app.waitFor(`${anyHeadingInView}.length > 0`, { what: `text in view at ${part * 100}% of the document` });
    }
    await app.waitFor(headingInView(`第 ${sections - 1} 节`), { what: 'the last section at the end of the scroll' });

    // The outline reaches a section far from the viewport.
    await app.executeScript(`window.scrollTo(0, 0); document.querySelector('${PANE}').scrollTop = 0;`);
    await app.waitFor(headingInView('第 0 节'), { what: 'the start again' });
    const target = `第 ${Math.floor(sections * 0.7)} 节`;
    // The outline draws the rows near its view: scrolled down by the wheel until the row is there.
    const item = `[...document.querySelectorAll('.outline-item')].find((el) => el.textContent.trim() === ${JSON.stringify(target)})`;
    await until(async () => {
      if (await app.executeScript(`return ${item} !== undefined;`)) return true;
      await app.cmd('POST', '/actions', {
        actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', origin: { [ELEMENT]: await app.find('.outline') }, x: 0, y: 0, deltaX: 0, deltaY: 1000 }] }],
      });
      await app.cmd('DELETE', '/actions');
      return false;
    }, `the outline item ${target} drawn`);
    await app.click((await app.executeScript(`return ${item};`))[ELEMENT]);
    await app.waitFor(headingInView(target), { what: `${target} in view after the outline jump` });

    // Ctrl+End goes to the end of the whole document; the letter typed there is saved.
    const para = await app.executeScript(
      `const box = document.querySelector('${PANE}').getBoundingClientRect();
       return ${displayed}.find((el) => el.tagName === 'P' && el.getBoundingClientRect().top > box.top && el.getBoundingClientRect().bottom < box.bottom) ?? null;`,
    );
    assert.ok(para, 'a paragraph in view');
    await app.click(para[ELEMENT]);
    await press(app, [CTRL], [END]);
    await press(app, [], ['Z']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab to turn dirty' });
    await app.waitFor(headingInView(`第 ${sections - 1} 节`), { what: 'the end of the document in view' });
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the save' });
    const saved = readFileSync(file, 'utf8');
    assert.equal(saved.length, text.length + 1);
    assert.ok(saved === `${text.slice(0, -1)}Z\n`, 'the saved file is the opened one with the typed letter at its end');
  });
});
