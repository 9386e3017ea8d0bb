// A save rewrites only what the writer changed, in the real window: a large
// document of the kinds of blocks a writer uses (lists of every bullet, task
// lists, padded tables, code, quotes, rules, links and HTML) loads in pieces,
// one word is typed into one paragraph with real keys, and the saved file
// differs from the original by that paragraph's line alone (compared with
// `diff`). A small file with a byte order mark and CRLF line ends keeps both.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, press } from './app_helpers.mjs';
import { writersDocument } from './writers_document.mjs';
import { launchApp } from './lib/app.mjs';

// Loaded whole: the editor made (its page is mounted before it is ready, under
// the opening cover, which takes any click) and the parts after the first
// read in (the badge).
const loaded =
  "document.querySelector('.tab-pane.active .ProseMirror') !== null && document.querySelector('.tab-pane.active :is(.pane-loading, .pane-loading-badge)') === null";
const dirty = "document.querySelector('.tab.active .tab-dirty') !== null";
const clean = "document.querySelector('.tab.active .tab-dirty') === null";

// [file name, bytes, the paragraph typed into (its own text starts with it), LF or CRLF]
function documents() {
  const large = writersDocument(350_000, 'TARGET paragraph of the large document, in *its own* words.');
  const small = ['# 标题', '* a\r\n* b', 'TARGET paragraph of a CRLF file.', '| x |  y |\r\n|---|---:|\r\n| 1 |  2 |', '***', 'end'].join('\r\n\r\n') + '\r\n';
  return [
    ['large.md', Buffer.from(large, 'utf8')],
    ['crlf-bom.md', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(small, 'utf8')])],
  ];
}

/** `diff`'s report of two files (it exits 1 when they differ). */
function diff(a, b) {
  try {
    return execFileSync('diff', [a, b], { encoding: 'utf8' });
  } catch (e) {
    if (e.status === 1) return e.stdout;
    throw e;
  }
}

describe('a save rewrites only what changed', () => {
  let app;
  let dir;
  const docs = documents();

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-save-changes-'));
    for (const [name, bytes] of docs) {
      writeFileSync(join(dir, name), bytes);
      writeFileSync(join(dir, `${name}.orig`), bytes);
    }
    app = await launchApp({ files: docs.map(([name]) => join(dir, name)) });
    await app.waitFor(`document.querySelectorAll('.tab-title').length === ${docs.length + 1}`, { what: 'every document in a tab' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  for (const [name] of docs) {
    test(`${name}: one word typed, the diff is that paragraph alone`, async () => {
      const file = join(dir, name);
      const tab = await app.executeScript(
        "return [...document.querySelectorAll('.tab-title')].find((e) => e.textContent.trim() === arguments[0]) || null",
        [name],
      );
      await app.executeScript('arguments[0].click()', [tab]);
      await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent === ${JSON.stringify(name)}`);
      // Reading in the parts of the large document takes minutes on a starved
      // machine (as large_shapes allows for its documents).
      await app.waitFor(loaded, { what: `${name} loaded whole`, timeoutMs: 240_000 });
      // A long document draws only the blocks near the view, each in a frame
      // after the view came near: the pane is scrolled down half a view at a
      // time, each step once the blocks in view are drawn, until the
      // paragraph is.
      const target = await app.waitFor(
        `(() => {
          const p = [...document.querySelectorAll('.tab-pane.active .ProseMirror > p')].find((p) => p.textContent.startsWith('TARGET'));
          if (p) return p;
          const scroller = document.querySelector('.tab-pane.active');
          const port = scroller.getBoundingClientRect();
          const waiting = [...document.querySelectorAll('.tab-pane.active .ProseMirror > :is(.vt-spacer, .vt-placeholder)')].some((el) => {
            const r = el.getBoundingClientRect();
            return r.bottom > port.top && r.top < port.bottom;
          });
          if (!waiting) scroller.scrollTop += scroller.clientHeight / 2;
          return null;
        })()`,
        { what: 'the paragraph to type into, drawn' },
      );
      await app.executeScript("arguments[0].scrollIntoView({ block: 'center' })", [target]);
      await app.click(target[ELEMENT]);
      await press(app, [], [END, ...' 新词 added']);
      await app.waitFor(dirty, { what: `${name} to turn dirty` });
      await press(app, [CTRL], ['s']);
      await app.waitFor(clean, { what: `${name} to be saved` });

      const saved = readFileSync(file);
      const original = readFileSync(`${file}.orig`);
      const report = diff(`${file}.orig`, file);
      const lines = report.split('\n').filter((l) => l.startsWith('<') || l.startsWith('>'));
      assert.equal(lines.length, 2, `one line out, one line in:\n${report.slice(0, 2000)}`);
      assert.match(lines[0], /^< TARGET/);
      assert.match(lines[1], /^> TARGET.* 新词 added\r?$/);
      // The file's own bytes around the line: its mark and line ends.
      const bom = original.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf]));
      assert.equal(saved.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])), bom, 'the byte order mark is kept as it was');
      const text = saved.toString('utf8');
      if (name.startsWith('crlf')) assert.equal(text.replace(/\r\n/g, '').includes('\n'), false, 'every line ends in CRLF');
    });
  }
});
