// The real app under Xvfb: closing a tab gives its document back. Each case
// opens a writer's document in a tab of its own, watches the tab's document
// tree, one of its blocks and its editor element with a FinalizationRegistry
// in the page, closes the tab with its close button, and then makes the page
// collect (garbage is allocated, and kept long enough to reach the old
// generation, until every watched object is gone or a bound of rounds is
// reached). Nothing of a closed tab may stay reachable: not its tree, not its
// blocks, not its editor.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, runLaterStart } from './lib/app.mjs';
import { WATCH_ACTIVE_PANE, collectWatched } from './lib/memory_probe.mjs';
import { writersDocument } from './writers_document.mjs';

// The proportional set size of the app's page processes, in bytes.
function pagePss(app) {
  let total = 0;
  for (const pid of app.webProcessPids()) {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    if (m) total += Number(m[1]) * 1024;
  }
  return total;
}

// Opens the file in a new tab through a later start and waits until the
// whole document is in its editor; the number of tabs before it.
async function openLoaded(app, path, what, timeoutMs) {
  const tabsBefore = await app.executeScript("return document.querySelectorAll('.tab').length");
  const r = await runLaterStart(app, [path]);
  assert.equal(r.code, 0, r.stderr);
  await app.waitFor(
    `document.querySelectorAll('.tab').length === ${tabsBefore + 1} &&
     document.querySelector('.tab-pane.active .ProseMirror table') !== null &&
     document.querySelector('.tab-pane.active .pane-loading, .tab-pane.active .pane-loading-badge') === null`,
    { what: `${what} loaded`, timeoutMs },
  );
  return tabsBefore;
}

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

  // The engine collects only when the page allocates: an idle window kept the
  // garbage of closed tabs. Closing a tab has the page process give it back.
  // First in the suite: no release of an earlier case is still due.
  test('the page process gives back the memory of a closed tab', async () => {
    const releases = () => app.executeScript('return window.__vantorelMemoryReleases ?? 0');
    // The window as it is before the document, with its own garbage released.
    await app.executeAsync('return new Promise((done) => window.__vantorelReleaseMemory(true, done));');
    const before = pagePss(app);
    const path = join(dir, 'release.md');
    writeFileSync(path, `# 释放 \n\n${writersDocument(400000, '目标段落')}`);
    const loaded = await releases();
    const tabsBefore = await openLoaded(app, path, 'the document', 180000);
    // Loaded in pieces: the release after its load has run too.
    await app.waitFor(`(window.__vantorelMemoryReleases ?? 0) > ${loaded}`, { what: 'the release after the load' });
    const open = pagePss(app);
    const count = await releases();
    await app.executeScript("document.querySelector('.tab.active .tab-close').click();");
    await app.waitFor(`document.querySelectorAll('.tab').length === ${tabsBefore}`, { what: 'the tab closed' });
    await app.waitFor(`(window.__vantorelMemoryReleases ?? 0) > ${count}`, { what: 'the release after the close' });
    const after = pagePss(app);
    const MiB = 1024 * 1024;
    const figures = `before ${before / MiB} MiB, open ${open / MiB} MiB, after ${after / MiB} MiB`;
    assert.ok(open - before > 20 * MiB, `the document took memory: ${figures}`);
    // Without the release an idle page keeps nearly all of it. Not all of it
    // comes back: the engine keeps part of its freed heap for reuse.
    assert.ok(open - after > (open - before) / 4, `a good part of it came back: ${figures}`);
  });

  // Small enough to load whole, and large enough to load in pieces.
  const cases = [
    ['a short document', 8000],
    ['a long document loaded in pieces', 200000],
  ];
  for (const [name, size] of cases) {
    test(`${name}: its tree, its blocks and its editor are collected once it is closed`, async () => {
      const path = join(dir, `${size}.md`);
      writeFileSync(path, `# 标题 ${size}\n\n${writersDocument(size, '目标段落')}`);
      const tabsBefore = await openLoaded(app, path, name, 120000);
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
