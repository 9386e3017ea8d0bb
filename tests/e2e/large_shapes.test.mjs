// Large documents of ordinary shapes open editable in the real window, and a
// document no editor can show (a list nested a thousand levels deep) opens
// read-only as its text without holding the window: it answers script calls,
// scrolls to the end of the text, and copies the whole text exactly.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, END, press } from './app_helpers.mjs';
import { DRAWN_ROWS_ARE_TEXT, SHAPES } from './large_shapes_docs.mjs';
import { launchApp, runLaterStart } from './lib/app.mjs';

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

const STATE = `(() => {
  const pane = document.querySelector('.tab-pane.active');
  if (!pane || document.querySelector('.tab.active .tab-title')?.textContent !== arguments[0]) return null;
  if (pane.querySelector('.plain-text-view')) return 'plain';
  if (pane.querySelector('.ProseMirror') && !pane.querySelector('.pane-loading, .pane-loading-badge')) return 'editor';
  return null;
})()`;

async function openFile(app, path, name) {
  const started = await runLaterStart(app, [path]);
  assert.equal(started.code, 0, started.stderr);
  const how = await app.waitFor(STATE.replace('arguments[0]', JSON.stringify(name)), {
    what: `${name} open`,
    timeoutMs: 240_000,
  });
  return how;
}

// When the next key went down and when the active tab was first drawn dirty after it (for the log).
const DIRTY_MARK_CLOCK = `
  const clock = (window.__dirtyMarkClock = { key: null, dirty: null });
  document.addEventListener('keydown', () => { clock.key ??= performance.now(); }, { capture: true, once: true });
  const seen = new MutationObserver(() => {
    if (clock.key === null || !document.querySelector('.tab.active .tab-dirty')) return;
    clock.dirty = performance.now();
    seen.disconnect();
  });
  seen.observe(document.body, { subtree: true, childList: true, attributes: true });`;

// A save replaces the file (a new one renamed over it). The file is left
// alone until then: changing it behind the app's back, even only its time,
// while the tab holds unsaved text is an outside change the app asks about,
// and that question would stand over the next document.
async function saveAndRead(app, path) {
  const before = statSync(path).ino;
  await press(app, [CTRL], ['s']);
  const by = Date.now() + 60_000;
  while (statSync(path).ino === before && Date.now() < by) await delay(100);
  assert.notEqual(statSync(path).ino, before, `${path} was saved`);
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: `${path} marked saved` });
  return readFileSync(path, 'utf8');
}

describe('documents of large ordinary shapes', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-shapes-'));
    app = await launchApp();
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the first document', timeoutMs: 120_000 });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // name, text, the element typed into (at its end), and the text with the letter typed there
  const EDITABLE = [
    { file: 'list-6000.md', text: SHAPES.list(6_000), into: 'li p', typed: (t) => t.replace('- item 0 of the list', '- item 0 of the listZ') },
    { file: 'table-6000.md', text: SHAPES.table(6_000), into: 'th', typed: (t) => t.replace('| name ', '| nameZ') },
    { file: 'paragraphs-30000.md', text: SHAPES.paragraphs(30_000), into: 'p', typed: (t) => t.replace('Paragraph 0 here.', 'Paragraph 0 here.Z') },
    // Far more paragraphs than one parse takes, with no heading to cut at: loaded in parts cut at blank lines.
    { file: 'paragraphs-50000.md', text: SHAPES.paragraphs(50_000), into: 'p', typed: (t) => t.replace('Paragraph 0 here.', 'Paragraph 0 here.Z') },
  ];

  for (const d of EDITABLE) {
    test(`${d.file} (${Math.round(d.text.length / 1024)} KB) opens editable and saves a typed letter`, { timeout: 400_000 }, async (t) => {
      const path = join(dir, d.file);
      writeFileSync(path, d.text);
      assert.equal(await openFile(app, path, d.file), 'editor', `${d.file} opens in the editor`);
      await app.click(await app.find(`.tab-pane.active .ProseMirror ${d.into}`));
      await press(app, [], [END]);
      await app.executeScript(DIRTY_MARK_CLOCK);
      await press(app, [], ['Z']);
      await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: `${d.file} dirty` });
      const clock = await app.executeScript('return window.__dirtyMarkClock;');
      t.diagnostic(`${d.file}: key to dirty mark ${clock.dirty === null || clock.key === null ? '?' : Math.round(clock.dirty - clock.key)} ms`);
      const saved = await saveAndRead(app, path);
      const want = d.typed(d.text);
      let at = 0;
      while (at < want.length && saved[at] === want[at]) at++;
      assert.ok(saved === want, `${d.file}: the saved file is the original plus the typed letter; first difference at ${at}: ${JSON.stringify(saved.slice(Math.max(0, at - 40), at + 40))}`);
    });
  }

  test('a list nested 1,000 levels deep opens without holding the window, and shows and copies all its text', { timeout: 400_000 }, async () => {
    const file = 'nested-1000.md';
    const text = SHAPES['nested-list'](1_000);
    const path = join(dir, file);
    writeFileSync(path, text);
    const how = await openFile(app, path, file);
    assert.equal(how, 'plain', 'too deep for the editor: read-only text');
    // The window answers while the text is shown: each of these calls comes back.
    for (let i = 0; i < 5; i++) assert.equal(await app.executeScript('return document.querySelector(".plain-text-view") !== null'), true);
    const rows = await app.executeScript("return document.querySelectorAll('.tab-pane.active .plain-text-row:not(.plain-text-probe)').length");
    assert.ok(rows > 0 && rows < 200, `only the rows near the view are drawn (${rows})`);
    await app.screenshot('plain-text-deep-list-top');

    // Scrolled to the end (down, then right), the text's last line is in view.
    const lastFrom = text.lastIndexOf('\n', text.length - 2) + 1;
    const lastLine = text.slice(lastFrom, -1);
    const LAST_ROW = `[...document.querySelectorAll('.tab-pane.active .plain-text-row')].find((r) => r.dataset.from === '${lastFrom}')`;
    await app.executeScript("const b = document.querySelector('.tab-pane.active .plain-text-body'); b.scrollTop = b.scrollHeight;");
    await app.waitFor(
      `(() => {
       const b = document.querySelector('.tab-pane.active .plain-text-body');
       const last = ${LAST_ROW};
       if (!last || last.textContent !== ${JSON.stringify(lastLine.trimStart())}) return false;
       b.scrollLeft = b.scrollWidth;
       const r = last.getBoundingClientRect(), v = b.getBoundingClientRect();
       return r.top >= v.top - 1 && r.bottom <= v.bottom + 1;
      })()`,
      { what: 'the last line in view' },
    );
    const end = await app.executeScript(
      `const b = document.querySelector('.tab-pane.active .plain-text-body');
       const last = ${LAST_ROW};
       const after = [...b.querySelectorAll('.plain-text-row:not(.plain-text-probe)')].pop();
       const range = document.createRange();
       range.selectNodeContents(last);
       const words = range.getClientRects();
       const v = b.getBoundingClientRect();
       const r = last.getBoundingClientRect();
       const probe = b.querySelector('.plain-text-probe').getBoundingClientRect();
       // the row is one line high (never wrapped), and its words are in view sideways too
       return { end: Number(after.dataset.from), height: r.height, probe: probe.height,
                rightInView: words[words.length - 1].right <= v.right + 1 && words[words.length - 1].right >= v.left };`,
    );
    assert.equal(end.end, text.length, 'the last row drawn is the (empty) one after the final line break');
    assert.equal(end.height, end.probe, 'the deepest line is one row high');
    assert.equal(end.rightInView, true, 'scrolled sideways, the end of the deepest line is in view');
    await app.screenshot('plain-text-deep-list-end');

    // Every drawn row is the text at its place (a long run of leading blanks drawn as a gap).
    const drawnAreText = await app.executeScript(`return ${DRAWN_ROWS_ARE_TEXT};`, [text]);
    assert.equal(drawnAreText, true);

    // A selection from the start of the deepest line into its words copies
    // its blanks (drawn as a gap) and those words.
    const part = await app.executeScript(
      `const row = ${LAST_ROW};
       const range = document.createRange();
       range.setStart(row, 0);
       range.setEnd(row.lastChild, 7);
       const sel = document.getSelection();
       sel.removeAllRanges();
       sel.addRange(range);
       const dt = new DataTransfer();
       document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: dt, bubbles: true, cancelable: true }));
       return dt.getData('text/plain');`,
    );
    assert.equal(part, lastLine.slice(0, lastLine.length - 'level 1000'.length + 5));

    // Select all and copy: the whole text, although most of it is not drawn.
    await app.click(await app.find('.tab-pane.active .plain-text-body'));
    await press(app, [CTRL], ['a']);
    const copied = await app.executeScript(
      `const dt = new DataTransfer();
       document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: dt, bubbles: true, cancelable: true }));
       return dt.getData('text/plain');`,
    );
    assert.ok(copied === text, `select all copies the whole text (${copied.length} of ${text.length} characters)`);

    // Read-only, clean, and a save keeps the file's text.
    assert.equal(await app.executeScript("return document.querySelector('.tab.active .tab-dirty') === null"), true);
    assert.equal(await saveAndRead(app, path), text);
  });
});
