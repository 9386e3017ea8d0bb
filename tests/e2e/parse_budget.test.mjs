// The parse budget in the real window: it guards the parse worker's own time,
// not the page's. A page held past the budget while the worker answers in time
// (a long append on a loaded machine) still takes the worker's tree and opens
// the document in the editor; a parse that never answers still ends in the
// read-only text view under its notice.
//
// The page is held, and a request kept from the worker, by wrapping the
// page's `Worker.prototype.postMessage` for texts carrying a marker.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openedAs } from './hostile_documents_docs.mjs';
import { launchApp, runLaterStart } from './lib/app.mjs';

const NOTICE = '文档过于复杂，无法在编辑器中显示，已按纯文本只读打开，原文未作任何改动。';
// The budget of a short text is 6 s plus 8 ms a line (parseClient.ts); the
// page is held for twice that, well past it.
const heldMsFor = (text) => 2 * (6000 + 8 * text.split('\n').length);

const WRAP_POST = `
  if (!window.__budgetProbe) {
    const post = Worker.prototype.postMessage;
    window.__budgetProbe = { held: [], kept: [] };
    Worker.prototype.postMessage = function (message, ...rest) {
      const text = message && typeof message.text === 'string' ? message.text : '';
      // A request the worker never sees: it never answers.
      if (text.includes('NEVER ANSWERED')) return void window.__budgetProbe.kept.push(message.id);
      post.call(this, message, ...rest);
      const hold = /HOLD THE PAGE (\\d+) MS/.exec(text);
      if (hold) {
        // The page's thread is busy right after the hand-over, as in a long append.
        const until = performance.now() + Number(hold[1]);
        while (performance.now() < until) {}
        window.__budgetProbe.held.push(Number(hold[1]));
      }
    };
  }
  return true;`;

describe('the parse budget', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-budget-'));
    app = await launchApp();
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'the first document', timeoutMs: 120_000 });
    assert.equal(await app.executeScript(WRAP_POST), true);
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function open(file, text) {
    const path = join(dir, file);
    writeFileSync(path, text);
    const started = await runLaterStart(app, [path]);
    assert.equal(started.code, 0, started.stderr);
    return app.waitFor(openedAs(file), { what: `${file} open`, timeoutMs: 240_000 });
  }

  test('a page held past the budget while the worker answers in time opens the document in the editor', { timeout: 300_000 }, async () => {
    const body = Array.from({ length: 40 }, (_, i) => `- item ${i} of a short list`).join('\n');
    const draft = `# Held\n\nHOLD THE PAGE 00000 MS\n\n${body}\n`;
    const held = heldMsFor(draft);
    const text = draft.replace('00000', String(held).padStart(5, '0'));
    assert.equal(await open('held.md', text), 'editor', 'the worker’s tree was taken');
    assert.deepEqual(await app.executeScript('return window.__budgetProbe.held;'), [held], 'the page was held once, past the budget');
    assert.equal(
      await app.executeScript("return document.querySelectorAll('.tab-pane.active .ProseMirror li').length;"),
      40,
      'the whole list is in the editor',
    );
  });

  test('a parse that never answers still ends read-only under the notice', { timeout: 300_000 }, async () => {
    const text = '# Never\n\nNEVER ANSWERED\n\nSome words.\n';
    assert.equal(await open('never.md', text), 'plain');
    const shown = await app.executeScript(
      `const p = document.querySelector('.tab-pane.active');
       return { notice: p.querySelector('.plain-text-notice').textContent, kept: window.__budgetProbe.kept.length };`,
    );
    assert.equal(shown.notice, NOTICE);
    assert.equal(shown.kept, 1, 'the one request was kept from the worker');
  });
});
