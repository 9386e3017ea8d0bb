// The real app under Xvfb: a CRLF document goes to source mode and back
// without edits and stays clean; find and replace all in source mode, then
// save, writes exactly the replaced text with the file's own line ends.
// Typing in source mode: the status bar's counts follow at a pause in typing
// while the text stays in the editor, and a save right after takes it all.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, END, byText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const clean = "document.querySelector('.tab.active .tab-dirty') === null";
const dirty = "document.querySelector('.tab.active .tab-dirty') !== null";
const count = "document.querySelector('.findbar .find-count')?.textContent";
const inSource = "document.querySelector('.source-cm .cm-content') !== null";
const inRich = "document.querySelector('.source-cm') === null && document.querySelector('.tab-pane.active .ProseMirror') !== null";

/** The app with `file` open, switched to source mode. */
async function launchInSource(file) {
  const app = await launchApp({ files: [file] });
  try {
    await app.waitFor(inRich, { what: 'the document in the editor' });
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(inSource, { what: 'the source editor' });
  } catch (e) {
    await app.close();
    throw e;
  }
  return app;
}

describe('source mode in the window', () => {
  let app;
  let dir;
  let file;
  const original = '# Notes\r\n\r\nsome **bold** text\r\n\r\n- one item\r\n';

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-source-'));
    file = join(dir, 'notes.md');
    writeFileSync(file, original);
    app = await launchApp({ files: [file] });
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'notes.md'");
    await app.waitFor(inRich, { what: 'the document in the editor' });
    await app.keepNotices();
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('a CRLF document stays clean through source mode, and replace all there is saved', async () => {
    // The cursor in the heading, after "No".
    await app.executeScript(`
      const h = document.querySelector('.tab-pane.active .ProseMirror h1');
      const r = document.createRange();
      // The heading's text (the "# " marker drawn before it is no text of the document).
      r.setStart([...h.childNodes].find((n) => n.nodeType === Node.TEXT_NODE), 2);
      r.collapse(true);
      const s = getSelection();
      s.removeAllRanges();
      s.addRange(r);
    `);
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(inSource, { what: 'the source editor' });
    await app.waitFor("document.querySelector('.source-cm .cm-line')?.textContent === '# Notes'");
    await app.waitFor("document.activeElement?.closest('.source-cm') != null", { what: 'the source editor to take the focus' });
    const caret = await app.executeScript(`
      const s = getSelection();
      const line = s.focusNode.parentElement.closest('.cm-line');
      const r = document.createRange();
      r.setStart(line, 0);
      r.setEnd(s.focusNode, s.focusOffset);
      return [line.textContent, r.toString().length];
    `);
    assert.deepEqual(caret, ['# Notes', 4], 'the source cursor sits on the same character of the heading line');
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(inRich, { what: 'the rich editor again' });
    await app.waitFor(clean);
    // A moment for any late report, then still clean.
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await app.executeScript(`return ${clean}`), true, 'no edit, no dirty mark');

    await app.click(await app.find('.source-toggle'));
    await app.waitFor(inSource, { what: 'the source editor again' });
    await press(app, [CTRL], ['h']);
    await app.waitFor("document.activeElement?.matches('.findbar .find-input') === true", { what: 'the find bar' });
    const [query, replacement] = await app.executeScript("return [...document.querySelectorAll('.findbar .find-input')]");
    await app.sendKeys(Object.values(query)[0], '**');
    await app.waitFor(`${count} === '1 / 2'`, { what: 'the two markers of the bold text' });
    await app.sendKeys(Object.values(replacement)[0], '_');
    await app.click(await byText(app, '.findbar .find-action', '全部替换'));
    await app.waitForNotice(/^\s*已替换 2 处\s*$/, { what: 'the notice' });
    await app.waitFor(dirty, { what: 'the edit to mark the tab' });
    await press(app, [CTRL], ['s']);
    await app.waitFor(clean, { what: 'the document to be saved' });
    assert.equal(readFileSync(file, 'utf8'), '# Notes\r\n\r\nsome _bold_ text\r\n\r\n- one item\r\n');
  });
});

describe('typing in source mode', () => {
  let app;
  let dir;
  let file;
  const words = "Number(document.querySelector('.statusbar')?.textContent.match(/字数：(\\d+)/)?.[1])";

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-source-typing-'));
    file = join(dir, 'words.md');
    writeFileSync(file, '# Plan\n\nsome words here\n\nlast line\n');
    app = await launchInSource(file);
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('the counts follow a pause in typing, and a save takes every key', async () => {
    await app.waitFor(`${words} === 6`, { what: 'the counts of the document' });
    await app.click(await app.find('.source-cm .cm-line:nth-child(3)'));
    await press(app, [], [END]);
    await press(app, [], ' two more');
    await app.waitFor(dirty, { what: 'the edit to mark the tab' });
    // The pause tells the tab how the counts moved.
    await app.waitFor(`${words} === 8`, { what: 'the counts after the pause' });
    // Keys and at once a save: the last key is in the file.
    await press(app, [], ' x');
    await press(app, [CTRL], ['s']);
    await app.waitFor(clean, { what: 'the document to be saved' });
    assert.equal(readFileSync(file, 'utf8'), '# Plan\n\nsome words here two more x\n\nlast line\n');
    await app.waitFor(`${words} === 9`, { what: 'the counts of the saved text' });
  });
});

describe('a long document in source mode', () => {
  let app;
  let dir;
  const LINES = 4000;
  // Where each line sits against its number, and the scroller against the pane.
  const layout = `
    const pane = document.querySelector('.source-cm').getBoundingClientRect();
    const scroller = document.querySelector('.source-cm .cm-scroller').getBoundingClientRect();
    const inView = (r) => r.bottom > scroller.top && r.top < scroller.bottom;
    const lines = [...document.querySelectorAll('.source-cm .cm-line')].filter((l) => inView(l.getBoundingClientRect()));
    const numbers = [...document.querySelectorAll('.source-cm .cm-lineNumbers .cm-gutterElement')]
      .filter((n) => n.textContent && inView(n.getBoundingClientRect()));
    return {
      pane: [Math.round(pane.height), Math.round(pane.width)],
      scroller: [Math.round(scroller.height), Math.round(scroller.width)],
      lines: lines.map((l) => [l.textContent, Math.round(l.getBoundingClientRect().top)]),
      numbers: numbers.map((n) => [Number(n.textContent), Math.round(n.getBoundingClientRect().top)]),
    };`;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-source-long-'));
    const file = join(dir, 'long.md');
    const text = Array.from({ length: LINES }, (_, i) => (i % 10 === 0 ? `## 第 ${i + 1} 行` : `line ${i + 1} of the text`));
    writeFileSync(file, text.join('\n') + '\n');
    app = await launchInSource(file);
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The line of this text is drawn and lies wholly inside the scroller's view.
  const lineInView = (text) => `(() => {
    const box = document.querySelector('.source-cm .cm-scroller').getBoundingClientRect();
    const line = [...document.querySelectorAll('.source-cm .cm-line')].find((l) => l.textContent === ${JSON.stringify(text)});
    const r = line?.getBoundingClientRect();
    return !!r && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
  })()`;

  // The editor draws its lines and then, in a later frame, their numbers:
  // each look waits until the lines in view have numbers at their heights.
  const numbered = `(() => {
    const seen = (() => { ${layout} })();
    const at = new Map(seen.numbers.map(([n, top]) => [top, n]));
    const numbers = seen.lines.map(([, top]) => at.get(top));
    return seen.lines.length > 5 && numbers.every((n, i) => n === numbers[0] + i);
  })()`;
  const look = async (what) => {
    await app.waitFor(numbered, { what: `${what}: the drawn lines with their numbers` });
    return check(await app.executeScript(layout), what);
  };

  // Each line drawn in view has its number beside it: the numbers of the
  // drawn lines, in order, at the lines' heights.
  const check = (seen, what) => {
    assert.deepEqual(seen.scroller, seen.pane, `${what}: the scroller fills the pane`);
    assert.ok(seen.scroller[0] > 200, `${what}: the scroller has its height (${seen.scroller[0]} px)`);
    assert.ok(seen.lines.length > 5, `${what}: lines are drawn (${seen.lines.length})`);
    const numberAt = new Map(seen.numbers.map(([n, top]) => [top, n]));
    const numbers = seen.lines.map(([, top]) => numberAt.get(top));
    const first = numbers[0];
    assert.deepEqual(
      numbers,
      numbers.map((_, i) => first + i),
      `${what}: each drawn line has its number at its height`,
    );
    return { first, last: first + numbers.length - 1, lines: seen.lines };
  };

  test('fills its pane, scrolls to the end and back with every line at its number, and takes keys there', async () => {
    const top = await look('at the start');
    assert.equal(top.first, 1);
    assert.equal(top.lines[0][0], '## 第 1 行');

    await app.click(await app.find('.source-cm .cm-line'));
    await press(app, [CTRL], [END]);
    // The editor draws the lines at the end first and scrolls to them in a later frame.
    await app.waitFor(lineInView(`line ${LINES} of the text`), { what: 'the last line drawn in view' });
    const end = await look('at the end');
    // The last line of the text, then the empty line after its line break.
    assert.equal(end.last, LINES + 1);
    assert.deepEqual(end.lines.at(-2)[0], `line ${LINES} of the text`);

    await press(app, [], 'tail');
    await app.waitFor(lineInView('tail'), { what: 'the typed word on the last line, in view' });
    await look('after typing at the end');

    await press(app, [CTRL], ['\uE011']); // Home
    await app.waitFor(lineInView('## 第 1 行'), { what: 'the first line drawn again, in view' });
    assert.equal((await look('back at the start')).first, 1);
  });
});
