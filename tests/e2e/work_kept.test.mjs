// The real app under Xvfb: what a writer typed is never lost and never
// written over another program's work. A start right after a SIGKILL offers
// the killed window's drafts, and a save of that document leaves the draft it
// never saw; deleting a folder keeps the drafts of its unsaved documents for
// the next start; a save or an autosave over a file another program changed
// (also with `cp -p`, which keeps size and time) asks instead of writing, while
// a file only touched is no change; a read-only file is not replaced behind
// the writer's back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, byText, delay, menu, openTab, press, until, xdotool } from './app_helpers.mjs';
import { freshDataHome, launchApp, storePrefs } from './lib/app.mjs';

const activeTitle = "document.querySelector('.tab.active .tab-title')?.textContent";
const activeText = "document.querySelector('.tab-pane.active .ProseMirror')?.innerText";
const modalTitle = "document.querySelector('.modal h3')?.textContent";

const dbPath = (dataHome) => join(dataHome, 'app.vantorel.desktop', 'vantorel.db');
const drafts = (dataHome) =>
  JSON.parse(execFileSync('sqlite3', ['-json', dbPath(dataHome), 'select doc_key, path, content from recovery'], { encoding: 'utf8' }).trim() || '[]');

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function dataFolder() {
  const home = freshDataHome();
  cleanups.push(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

async function launch(options) {
  const app = await launchApp(options);
  cleanups.push(() => app.close());
  return app;
}

async function typeKeys(app, text) {
  const actions = [...text].flatMap((k) => [
    { type: 'keyDown', value: k },
    { type: 'keyUp', value: k },
  ]);
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.cmd('DELETE', '/actions');
}

// Activates the tab and types at the end of its first paragraph.
async function typeInto(app, tabTitle, text) {
  await openTab(app, tabTitle);
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror p') !== null");
  await app.click(await app.find('.tab-pane.active .ProseMirror p'));
  await typeKeys(app, END + text);
  await app.waitFor(`${activeText}?.includes(${JSON.stringify(text)})`);
}

async function waitForDraft(dataHome, path, text) {
  for (const until = Date.now() + 60_000; Date.now() < until; ) {
    if (drafts(dataHome).some((d) => d.path === path && d.content.includes(text))) return;
    await delay(100);
  }
  assert.fail(`no draft of ${path} holding ${JSON.stringify(text)}: ${JSON.stringify(drafts(dataHome))}`);
}

const offeredTitles = (app) => app.executeScript("return [...document.querySelectorAll('.recovery-list b')].map((b) => b.textContent)");

// Settings with autosave off, for the tests whose typed text must stay
// unsaved: on a loaded machine typing alone can outlast autosave's 30 s.
const NO_AUTOSAVE = JSON.stringify({ autosave: false, autosaveSeconds: 10 });

describe('a crash', () => {
  test('a start right after a SIGKILL offers the drafts; saving the document keeps the draft it never saw', async () => {
    const dir = tempDir('vantorel-kept-crash-');
    const dataHome = dataFolder();
    const file = join(dir, 'a.md');
    writeFileSync(file, '# a\n\nfirst line\n');
    // Autosave off: the typed text stays unsaved however long typing takes.
    storePrefs(dataHome, { ui: NO_AUTOSAVE });

    const app = await launch({ files: [file], dataHome });
    await app.waitFor(`${activeTitle} === 'a.md'`, { what: 'a.md to open' });
    await typeInto(app, 'a.md', ' typed before the crash');
    await waitForDraft(dataHome, file, 'typed before the crash');
    process.kill(app.appPids[0], 'SIGKILL');
    await until(() => app.exitStatus() !== null, 'the killed program to end');
    assert.equal(app.exitStatus().signal, 'SIGKILL');
    await app.close();

    // At once: the killed window's registry member is only a few seconds old.
    const again = await launch({ files: [file], dataHome });
    await again.waitFor(`${modalTitle} === '发现未保存的草稿'`, { what: 'the recovery dialog' });
    assert.deepEqual(await offeredTitles(again), ['a.md']);
    await again.screenshot('work-kept-offer-after-crash');
    await again.click(await byText(again, '.modal-actions button', '稍后再说'));
    await again.waitFor("document.querySelector('.modal') === null");

    // The writer saves the document as it is on disk: the save never saw the
    // crashed text, so its draft stays for the next start.
    await again.waitFor(`${activeTitle} === 'a.md'`);
    const before = statSync(file).ino;
    await press(again, [CTRL], ['s']);
    await until(() => statSync(file).ino !== before, 'the save to replace the file');
    assert.equal(readFileSync(file, 'utf8'), '# a\n\nfirst line\n');
    await again.close();
    const kept = drafts(dataHome).filter((d) => d.path === file);
    assert.equal(kept.length, 1, JSON.stringify(drafts(dataHome)));
    assert.ok(kept[0].content.includes('first line typed before the crash'), kept[0].content);

    const third = await launch({ dataHome });
    await third.waitFor(`${modalTitle} === '发现未保存的草稿'`, { what: 'the draft offered again' });
    assert.deepEqual(await offeredTitles(third), ['a.md']);
  });
});

// A point of an element on the screen, for the real pointer.
async function screenPoint(app, selector, text) {
  const ref = await byText(app, selector, text);
  const p = await app.executeScript(
    `const r = arguments[0].getBoundingClientRect(); arguments[0].scrollIntoView({ block: 'nearest' });
     return { x: Math.round(r.left + Math.min(40, r.width / 2)), y: Math.round(r.top + r.height / 2) };`,
    [{ [ELEMENT]: ref }],
  );
  const win = await app.cmd('GET', '/window/rect');
  return { x: win.x + p.x, y: win.y + p.y };
}

describe('deleting a folder', () => {
  test('the draft of an unsaved document in it is kept and offered at the next start', async () => {
    const ws = tempDir('vantorel-kept-ws-');
    const dataHome = dataFolder();
    mkdirSync(join(ws, 'notes'));
    const file = join(ws, 'notes', 'b.md');
    writeFileSync(file, '# b\n\nbeta\n');
    storePrefs(dataHome, { lastWorkspace: ws, ui: NO_AUTOSAVE });

    const app = await launch({ files: [file], dataHome });
    await app.waitFor(`${activeTitle} === 'b.md'`);
    await typeInto(app, 'b.md', ' not saved');
    // The window's own snapshot of the text is stored first.
    await waitForDraft(dataHome, file, 'not saved');
    await app.click(await byText(app, '.sidebar-tabs button', '文件'));
    await app.waitFor("[...document.querySelectorAll('.tree-item')].some((e) => e.textContent === '▸notes')", {
      what: 'the workspace folder listed',
    });
    const p = await screenPoint(app, '.tree-item', '▸notes');
    xdotool('mousemove', '--sync', p.x, p.y);
    xdotool('click', 3);
    await app.click(await byText(app, '.tree-context-menu button', '删除到回收站'));
    await app.waitFor(
      "document.querySelector('.modal-message')?.textContent.endsWith('其中有未保存修改的文档：b.md。它们的恢复草稿会保留，可以在之后恢复。')",
      { what: 'the question naming the unsaved document' },
    );
    await app.keepNotices();
    await app.click(await app.find('.modal .danger'));
    await app.waitForNotice('已删除 notes');
    assert.ok(!(await app.executeScript("return [...document.querySelectorAll('.tab-title')].map((e) => e.textContent)")).includes('b.md'));
    await app.close();

    const again = await launch({ dataHome });
    await again.waitFor(`${modalTitle} === '发现未保存的草稿'`, { what: 'the kept draft offered' });
    assert.deepEqual(await offeredTitles(again), ['b.md']);
    // The file is gone: restoring opens the text as an untitled document.
    await again.click(await byText(again, '.recovery-actions button', '恢复'));
    await again.waitFor(`${activeText}?.includes('beta not saved')`, { what: 'the kept text restored' });
  });
});

describe('saving over an outside change', () => {
  // The app with the files open, autosave off (every 10 s once switched on),
  // so that the typed text stays unsaved until the test says otherwise.
  async function openFiles(files) {
    const dataHome = dataFolder();
    storePrefs(dataHome, { ui: NO_AUTOSAVE });
    const app = await launch({ files, dataHome });
    await app.waitFor(`${activeTitle} === ${JSON.stringify(files.at(-1).split('/').pop())}`);
    return app;
  }

  test('Ctrl+S right after another program wrote the file asks instead of writing', async () => {
    const c = join(tempDir('vantorel-kept-save-'), 'c.md');
    writeFileSync(c, '# c\n\ngamma\n');
    const app = await openFiles([c]);
    await typeInto(app, 'c.md', ' mine');
    const theirs = '# c\n\ngamma from another program\n';
    writeFileSync(c, theirs);
    await press(app, [CTRL], ['s']);
    await app.waitFor(`${modalTitle} === '文件已被外部修改'`, { what: 'the question instead of the save' });
    assert.equal(
      await app.executeScript("return document.querySelector('.modal p').textContent"),
      '《c.md》在磁盘上已被其他程序修改，而你有未保存的更改。请选择如何处理：',
    );
    assert.equal(readFileSync(c, 'utf8'), theirs);
    await app.click(await byText(app, '.conflict-actions button', '重新加载磁盘版本（丢弃我的修改）'));
    await app.waitFor("document.querySelector('.modal') === null");
    await app.waitFor(`${activeText}?.includes('gamma from another program')`);
  });

  test('a copy that keeps size and time (cp -p) is asked about, and autosave writes only once the writer decided', async () => {
    const d = join(tempDir('vantorel-kept-copy-'), 'd.md');
    writeFileSync(d, '# d\n\nAAAA\n');
    const app = await openFiles([d]);
    // Autosave on before the copy lands: the question about the copy may come
    // at the next check of the disk, and a menu opened then would be under it.
    await menu(app, '视图', '自动保存（10 秒）');
    await typeInto(app, 'd.md', ' mine');
    // However long typing took, an autosave saves it; one more letter right
    // after that save leaves the tab dirty for most of a period, and the copy
    // lands in it.
    await until(() => readFileSync(d, 'utf8') === '# d\n\nAAAA mine\n', 'the autosave of the typing');
    await typeKeys(app, '!');
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab dirty again' });
    const copy = join(tempDir('vantorel-kept-copy-src-'), 'd.md');
    writeFileSync(copy, '# d\n\nBBBB mine\n');
    execFileSync('touch', ['-r', d, copy]);
    const { size, mtimeMs } = statSync(d);
    execFileSync('cp', ['-p', copy, d]);
    assert.deepEqual([statSync(d).size, statSync(d).mtimeMs], [size, mtimeMs]);
    // Whichever comes first, autosave or the check, the copy is not written
    // over.
    await app.waitFor(`${modalTitle} === '文件已被外部修改'`, { what: 'the question about the copy' });
    assert.match(await app.executeScript("return document.querySelector('.modal p').textContent"), /^《d\.md》/);
    assert.equal(readFileSync(d, 'utf8'), '# d\n\nBBBB mine\n');
    await app.screenshot('work-kept-outside-copy');
    // Keeping mine: the copy counts as seen and the next autosave writes mine.
    await app.click(await byText(app, '.conflict-actions button', '保留我的内容（下次保存时覆盖磁盘）'));
    await app.waitFor("document.querySelector('.modal') === null");
    await until(() => readFileSync(d, 'utf8').includes('!'), 'the autosave of mine');
    assert.equal(readFileSync(d, 'utf8'), '# d\n\nAAAA mine!\n');
  });

  test('a file only touched (its text the same) is not asked about; a change of its text is', async () => {
    const dir = tempDir('vantorel-kept-touch-');
    const [a, b] = [join(dir, 'a.md'), join(dir, 'b.md')];
    writeFileSync(a, '# a\n\nalpha\n');
    writeFileSync(b, '# b\n\nfirst\n');
    const app = await openFiles([a, b]);
    await typeInto(app, 'a.md', ' mine');
    const seen = statSync(a, { bigint: true });
    execFileSync('touch', ['-d', '2001-02-03 04:05:06.123456789', a]);
    assert.notEqual(statSync(a, { bigint: true }).mtimeNs, seen.mtimeNs);
    // Each check looks at a.md before b.md. The check that reloads b.md's
    // second change began after the one that reloaded its first had ended,
    // so after the touch: by then a.md's touch was looked at.
    const bShows = (text) => `[...document.querySelectorAll('.tab-pane .ProseMirror')].some((e) => e.textContent.includes(${JSON.stringify(text)}))`;
    writeFileSync(b, '# b\n\nsecond\n');
    await app.waitFor(bShows('second'), { what: "b.md's first outside change reloaded" });
    writeFileSync(b, '# b\n\nthird\n');
    await app.waitFor(bShows('third'), { what: "b.md's second outside change reloaded" });
    assert.equal(await app.executeScript(`return ${modalTitle} ?? null`), null);
    await openTab(app, 'a.md');
    assert.ok(await app.executeScript("return document.querySelector('.tab.active .tab-dirty') !== null"), 'a.md stays unsaved');
    assert.equal(readFileSync(a, 'utf8'), '# a\n\nalpha\n');

    writeFileSync(a, '# a\n\nalpha from another program\n');
    await app.waitFor(`${modalTitle} === '文件已被外部修改'`, { what: 'the question about the changed text' });
    assert.match(await app.executeScript("return document.querySelector('.modal p').textContent"), /^《a\.md》/);
  });

  test('a read-only file is not replaced: the writer is told', async () => {
    const e = join(tempDir('vantorel-kept-locked-'), 'e.md');
    writeFileSync(e, '# e\n\nlocked\n');
    chmodSync(e, 0o444);
    const app = await openFiles([e]);
    await typeInto(app, 'e.md', ' edited');
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.modal-message')?.textContent === '文件为只读，未保存'", {
      what: 'the read-only message',
    });
    assert.equal(readFileSync(e, 'utf8'), '# e\n\nlocked\n');
    assert.equal(statSync(e).mode & 0o777, 0o444);
    assert.ok(await app.executeScript("return document.querySelector('.tab.active .tab-dirty') !== null"), 'the tab stays unsaved');
  });
});
