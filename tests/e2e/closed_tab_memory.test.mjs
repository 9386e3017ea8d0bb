// The real app under Xvfb: closing a tab gives its document back. Each case
// opens a writer's document in a tab of its own, watches the tab's document
// tree and editor element with a FinalizationRegistry in the page, closes the
// tab with its close button, and then makes the page collect (garbage is
// allocated, and kept long enough to reach the old generation, until every
// watched object is gone or a bound of rounds is reached). Nothing of a closed
// tab may stay reachable: not its tree, not its editor.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, runLaterStart } from './lib/app.mjs';
import { WATCH_ACTIVE_PANE, collectWatched } from './lib/memory_probe.mjs';
import { writersDocument } from './writers_document.mjs';

describe('a closed tab', () => {
  let app;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-closed-tab-'));
    app = await launchApp();
    await app.cmd('POST', '/timeouts', { script: 300000 });
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null");
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  // Small enough to load whole, and large enough to load in pieces.
  const cases = [
    ['a short document', 8000],
    ['a long document loaded in pieces', 200000],
  ];
  for (const [name, size] of cases) {
    test(`${name}: its tree and its editor are collected once it is closed`, async () => {
      const path = join(dir, `${size}.md`);
      writeFileSync(path, `# 标题 ${size}\n\n${writersDocument(size, '目标段落')}`);
      const tabsBefore = await app.executeScript("return document.querySelectorAll('.tab').length");
      const r = await runLaterStart(app, [path]);
      assert.equal(r.code, 0, r.stderr);
      await app.waitFor(
        `document.querySelectorAll('.tab').length === ${tabsBefore + 1} &&
         document.querySelector('.tab-pane.active .ProseMirror table') !== null &&
         document.querySelector('.tab-pane.active .pane-loading, .tab-pane.active .pane-loading-badge') === null`,
        { what: `${name} loaded`, timeoutMs: 120000 },
      );
      // The whole document is there before it is watched.
      const blocks = await app.executeScript("return document.querySelector('.tab-pane.active .ProseMirror').pmViewDesc.node.childCount");
      assert.ok(blocks > 10, `blocks: ${blocks}`);
      assert.equal(await app.executeScript(WATCH_ACTIVE_PANE, [name]), true);

      await app.executeScript("document.querySelector('.tab.active .tab-close').click();");
      await app.waitFor(`document.querySelectorAll('.tab').length === ${tabsBefore}`, { what: `${name} closed` });
      // The window still works after the close.
      await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null");

      const alive = await app.executeAsync(collectWatched(400));
      assert.deepEqual(alive.filter((k) => k.startsWith(name)), []);
    });
  }
});
