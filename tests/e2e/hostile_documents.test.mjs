// Documents that are costly to parse, opened in the real window one after the
// other: while each opens the page keeps answering script calls, each ends
// open (in the editor, or read-only as plain text under a notice), the tab
// stays clean, and saving it writes the file's text back byte for byte.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, press } from './app_helpers.mjs';
import { DOCUMENTS, openedAs } from './hostile_documents_docs.mjs';
import { DRAWN_ROWS_ARE_TEXT } from './large_shapes_docs.mjs';
import { launchApp, runLaterStart } from './lib/app.mjs';

const NOTICE = '文档过于复杂，无法在编辑器中显示，已按纯文本只读打开，原文未作任何改动。';
// Waiting longer than this for one answer ends the test: the window is frozen
// (no machine is that slow to answer a script call). How quickly the window
// answers while a document opens is measured in
// bench/hostile_documents_bench.mjs.
const NO_ANSWER_MS = 30_000;
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
// How long a document may take to open. A costly one is parsed in a worker
// for up to its time budget (90 s at most) before it opens as plain text, and
// a long one is read in chunks at the machine's pace (links.md took 75 s at
// load 60, more than 120 s with a second suite beside it): the same limit as
// the other suites that read large documents in whole.
const OPEN_LIMIT_MS = 300_000;
// What the active pane shows, for a document that did not open in time.
const PANE_SHOWS = `const p = document.querySelector('.tab-pane.active');
  return { tab: document.querySelector('.tab.active .tab-title')?.textContent ?? null,
           plain: p?.querySelector('.plain-text-view')?.dataset.complete ?? null,
           editor: !!p?.querySelector('.ProseMirror'),
           loading: p?.querySelector('.pane-loading, .pane-loading-badge')?.textContent ?? null,
           dialog: document.querySelector('.modal')?.textContent.slice(0, 200) ?? null };`;

describe('documents that are costly to parse', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-hostile-'));
    for (const d of DOCUMENTS) writeFileSync(join(dir, d.file), d.text);
    app = await launchApp();
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the first document' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('open without freezing the window, and keep their text', { timeout: 1_100_000 }, async (t) => {
    for (const d of DOCUMENTS) {
      const path = join(dir, d.file);
      const started = await runLaterStart(app, [path]);
      assert.equal(started.code, 0, started.stderr);
      let how = null;
      const until = Date.now() + OPEN_LIMIT_MS;
      while (!how && Date.now() < until) {
        const call = app.executeScript(`return ${openedAs(d.file)};`);
        const answer = await Promise.race([call.then((v) => ({ v })), delay(NO_ANSWER_MS).then(() => null)]);
        assert.ok(answer, `${d.file}: the window gave no answer to a script call for ${NO_ANSWER_MS / 1000} s while it opened`);
        how = answer.v;
        if (!how) await delay(50);
      }
      if (!how) assert.fail(`${d.file} did not open in ${OPEN_LIMIT_MS / 1000} s; the pane shows ${JSON.stringify(await app.executeScript(PANE_SHOWS))}`);
      t.diagnostic(`${d.file}: opened ${how === 'plain' ? 'as plain text' : 'in the editor'}`);
      if (d.editor) assert.equal(how, 'editor', `${d.file} opens in the editor`);
      if (how === 'plain') {
        const shown = await app.executeScript(
          `const p = document.querySelector('.tab-pane.active');
           return { notice: p.querySelector('.plain-text-notice').textContent,
                    // the rows drawn (those near the view) are the text at their places
                    same: ${DRAWN_ROWS_ARE_TEXT} && p.querySelector('.plain-text-row[data-from="0"]') !== null,
                    editorShown: [...p.querySelectorAll('.editor-host')].some((e) => e.offsetParent !== null) };`,
          [d.text],
        );
        assert.deepEqual(shown, { notice: NOTICE, same: true, editorShown: false }, d.file);
      }
      assert.equal(
        await app.executeScript("return document.querySelector('.tab.active .tab-dirty') === null"),
        true,
        `${d.file}: the tab stays clean`,
      );

      if (how === 'editor') {
        // (a machine fast enough may open a costly one in the editor too)
        assert.ok(readFileSync(path).equals(Buffer.from(d.text)), `${d.file} is unchanged`);
        if (d.editor) {
          // the whole document is there, its last section included
          const last = await app.executeScript(
            "return [...document.querySelectorAll('.tab-pane.active .ProseMirror h2')].pop()?.textContent ?? null",
          );
          assert.equal(last, 'Section 59', d.file);
        }
        continue;
      }
      // A save writes the tab's text, which is exactly the file's text. The
      // save replaces the file (a new one renamed over it), which is how it
      // is told; the file is left alone until then. (Setting its time back
      // to tell the save is an outside change: the app reloads the clean tab
      // and lays the whole text out anew, and the driver refuses key actions
      // while the page lays out a large text.)
      const before = statSync(path).ino;
      await press(app, [CTRL], ['s']);
      const saveBy = Date.now() + 60_000;
      while (statSync(path).ino === before && Date.now() < saveBy) await delay(100);
      assert.notEqual(statSync(path).ino, before, `${d.file} was saved`);
      assert.ok(readFileSync(path).equals(Buffer.from(d.text)), `${d.file} is unchanged by the save`);
    }
  });
});
