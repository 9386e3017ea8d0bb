// The real app under Xvfb: a writer never loses a line. Text typed in a file
// and in an untitled tab survives a SIGKILL as recovery drafts and comes back
// through the recovery dialog; a file another program rewrites is reloaded
// (clean tab) or asked about (dirty tab), and autosave never writes over it
// before the user decided; preferences and the recent list survive a restart;
// a document window opened from the File menu lives on when "main" closes;
// "保存并退出" stops at a failing save; the process ends with its last window.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, autosaveOff, byText, delay, menu, openTab, press, sql, until } from './app_helpers.mjs';
import { freshDataHome, launchApp } from './lib/app.mjs';

const SHELL = 'window.__VANTOREL_SHELL__';
const activeTitle = "document.querySelector('.tab.active .tab-title')?.textContent";
const titles = "return [...document.querySelectorAll('.tab-title')].map((e) => e.textContent)";
const activeText = "document.querySelector('.tab-pane.active .ProseMirror')?.innerText";
// The registry counts a window that ended without a word as live for 45 s.
const REGISTRY_LIVE_MS = 45_000;

const drafts = (dataHome) => JSON.parse(sql(dataHome, 'select doc_key, path, title, content from recovery') || '[]');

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
  const p = await app.executeScript("return document.querySelector('.tab-pane.active .ProseMirror p') ? 'p' : 'root'");
  await app.click(await app.find(p === 'p' ? '.tab-pane.active .ProseMirror p' : '.tab-pane.active .ProseMirror'));
  await typeKeys(app, END + text);
}

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

describe('a crash loses nothing typed before the last snapshot', () => {
  test('SIGKILL, then the recovery dialog offers both texts and 恢复 brings them back', async () => {
    const dir = tempDir('vantorel-crash-');
    const dataHome = freshDataHome();
    cleanups.push(() => rmSync(dataHome, { recursive: true, force: true }));
    const file = join(dir, 'a.md');
    writeFileSync(file, '# a\n\nfirst line\n');

    const app = await launchApp({ files: [file], dataHome });
    cleanups.push(() => app.close());
    await app.waitFor(`${activeTitle} === 'a.md'`, { what: 'a.md to open' });
    await app.waitFor(`${activeText}?.includes('first line')`);
    await autosaveOff(app);
    await typeInto(app, 'a.md', ' typed in a');
    await press(app, [CTRL], ['n']);
    await app.waitFor(`${activeTitle} === '未命名'`);
    await typeInto(app, '未命名', 'untitled words');
    // One snapshot interval: both drafts are in the database as typed.
    let stored = [];
    for (let i = 0; i < 200; i++) {
      stored = drafts(dataHome);
      if (stored.length === 2 && stored.every((d) => /typed in a|untitled words/.test(d.content))) break;
      await delay(100);
    }
    const byKey = Object.fromEntries(stored.map((d) => [d.path ? 'file' : 'untitled', d]));
    assert.ok(byKey.file.content.includes('first line typed in a'), byKey.file.content);
    assert.equal(byKey.file.path, file);
    assert.ok(byKey.untitled.content.includes('untitled words'), byKey.untitled.content);
    assert.equal(byKey.untitled.title, '未命名');

    process.kill(app.appPids[0], 'SIGKILL');
    await until(() => app.exitStatus() !== null, 'the killed program to end');
    assert.equal(app.exitStatus().signal, 'SIGKILL');
    assert.equal(readFileSync(file, 'utf8'), '# a\n\nfirst line\n', 'the typed text is only in the draft');
    await app.close();
    // A window killed without a word still claims its documents for 45 s.
    await delay(REGISTRY_LIVE_MS + 2000);

    const again = await launchApp({ dataHome });
    cleanups.push(() => again.close());
    await again.waitFor("document.querySelector('.modal h3')?.textContent === '发现未保存的草稿'", {
      what: 'the recovery dialog',
    });
    const offered = await again.executeScript(
      "return [...document.querySelectorAll('.recovery-list li')].map((li) => [li.querySelector('b').textContent, li.querySelector('.recovery-meta span').textContent])",
    );
    assert.deepEqual(offered.map((o) => o[0]).sort(), ['a.md', '未命名']);
    for (const [title, meta] of offered) {
      const d = title === 'a.md' ? byKey.file : byKey.untitled;
      assert.ok(meta.endsWith(` · ${d.content.length} 字`), meta);
    }
    for (const title of ['a.md', '未命名']) {
      const button = await again.executeScript(
        "return [...document.querySelectorAll('.recovery-list li')].find((li) => li.querySelector('b').textContent === arguments[0]).querySelector('.recovery-actions button.primary')",
        [title],
      );
      assert.equal(await again.executeScript('return arguments[0].textContent', [button]), '恢复');
      await again.click(button[ELEMENT]);
      await again.waitFor(`[...document.querySelectorAll('.recovery-list b')].every((b) => b.textContent !== ${JSON.stringify(title)})`);
    }
    await again.waitFor("document.querySelector('.modal') === null", { what: 'the dialog to go' });
    assert.deepEqual((await again.executeScript(titles)).sort(), ['a.md', '未命名', '欢迎'].sort());
    await again.click(await byText(again, '.tab-title', '未命名'));
    await again.waitFor(`${activeText}?.includes('untitled words')`, { what: 'the untitled text restored' });
    await again.click(await byText(again, '.tab-title', 'a.md'));
    await again.waitFor(`${activeText}?.includes('first line typed in a')`, { what: 'the file text restored' });
    assert.ok(await again.executeScript("return document.querySelector('.tab.active .tab-dirty') !== null"));
    // Saved, the restored tab writes exactly the draft.
    await press(again, [CTRL], ['s']);
    for (const until = Date.now() + 60_000; readFileSync(file, 'utf8') !== byKey.file.content && Date.now() < until; ) await delay(100);
    assert.equal(readFileSync(file, 'utf8'), byKey.file.content);
    await again.close();
  });
});

describe('lasting preferences, the recent list and outside changes', () => {
  test('a restart keeps the preferences and the recent list; outside changes reload or ask, and autosave waits', async () => {
    const dir = tempDir('vantorel-outside-');
    const dataHome = freshDataHome();
    cleanups.push(() => rmSync(dataHome, { recursive: true, force: true }));
    const a = join(dir, 'a.md');
    const b = join(dir, 'b.md');
    writeFileSync(a, '# a\n\nalpha\n');
    writeFileSync(b, '# b\n\nbeta\n');

    // First run, with the app's own default (on): autosave off from the View
    // menu; the file joins the recent list.
    const first = await launchApp({ files: [a], dataHome, autosave: true });
    cleanups.push(() => first.close());
    await first.waitFor(`${activeTitle} === 'a.md'`);
    await menu(first, '视图', '自动保存（30 秒）');
    // Both writes are done before the program is ended from outside.
    const storedUi = () => JSON.parse(JSON.parse(sql(dataHome, "select value from prefs where key = 'ui'") || '[{"value":"{}"}]')[0].value);
    const recentPaths = () => JSON.parse(sql(dataHome, 'select path from recent_files') || '[]').map((r) => r.path);
    const stored = () => storedUi().autosave === false && recentPaths().includes(a);
    for (const until = Date.now() + 60_000; !stored() && Date.now() < until; ) await delay(50);
    assert.ok(stored(), `the preference and the recent entry are stored: ${recentPaths()} ${JSON.stringify(storedUi())}`);
    await first.close();

    const second = await launchApp({ dataHome });
    cleanups.push(() => second.close());
    await second.waitFor("document.querySelector('.menu-title') !== null");
    await second.click(await byText(second, '.menu-title', '视图'));
    const autosaveChecked = await second.executeScript(
      "return [...document.querySelectorAll('.menu-item')].find((b) => b.querySelector('.menu-label').textContent.startsWith('自动保存')).querySelector('.menu-check').textContent",
    );
    assert.equal(autosaveChecked, '', 'autosave stays off after the restart');
    await menu(second, '文件', 'a.md');
    await second.waitFor(`${activeTitle} === 'a.md'`, { what: 'the recent entry to open a.md' });
    // The stored preferences never hold the S3 secret key.
    assert.ok(!sql(dataHome, "select value from prefs where key = 'ui'").includes('secretKey'));
    await second.close();
    // Autosave back on, every 10 s, for the third run: stored while no app
    // runs. (Written into a running app's store, it raced the app's own save
    // of the preferences it had read, which put autosave back off.)
    sql(dataHome, `update prefs set value = '${JSON.stringify({ autosave: true, autosaveSeconds: 10 })}' where key = 'ui'`);
    assert.deepEqual(storedUi(), { autosave: true, autosaveSeconds: 10 });

    const app = await launchApp({ files: [a, b], dataHome });
    cleanups.push(() => app.close());
    await app.waitFor(`${activeTitle} === 'b.md'`);
    await app.keepNotices();
    // A clean tab is reloaded when another program rewrites its file.
    await app.click(await byText(app, '.tab-title', 'a.md'));
    await app.waitFor(`${activeText}?.includes('alpha')`);
    writeFileSync(a, '# a\n\nalpha from outside\n');
    await app.waitFor(`${activeText}?.includes('alpha from outside')`, { what: 'a.md reloaded' });
    await app.waitForNotice('《a.md》已被外部修改，已自动重新加载');
    assert.equal(await app.executeScript("return document.querySelector('.tab.active .tab-dirty')"), null);

    // A dirty tab is asked about, and autosave leaves the file alone meanwhile.
    // Autosave runs every 10 s and may save the typing before the outside
    // write lands, which would leave nothing to ask about: wait for it to
    // save what was typed, then make the tab dirty with one more key and
    // write at once, a whole period before the next save.
    await typeInto(app, 'b.md', ' mine');
    for (const until = Date.now() + 60_000; !readFileSync(b, 'utf8').includes('beta mine') && Date.now() < until; ) await delay(50);
    if (!readFileSync(b, 'utf8').includes('beta mine')) {
      const seen = await app.executeScript(
        `return { text: ${activeText}, dirty: document.querySelector('.tab.active .tab-dirty') !== null,
                  modal: document.querySelector('.modal')?.textContent ?? null, notices: [...document.querySelectorAll('.app-notice')].map((n) => n.textContent) }`,
      );
      assert.fail(
        `autosave saved the typing: the file holds ${JSON.stringify(readFileSync(b, 'utf8'))}, the tab ${JSON.stringify(seen)}, ` +
          `the stored preferences ${JSON.stringify(storedUi())}`,
      );
    }
    await typeKeys(app, '!');
    const outside = '# b\n\nbeta from outside\n';
    writeFileSync(b, outside);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null");
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '文件已被外部修改'", { what: 'the question' });
    assert.equal(
      await app.executeScript("return document.querySelector('.modal p').textContent"),
      '《b.md》在磁盘上已被其他程序修改，而你有未保存的更改。请选择如何处理：',
    );
    await delay(12_000); // longer than one autosave period
    assert.equal(readFileSync(b, 'utf8'), outside, 'autosave wrote over a file the user has not decided about');
    await app.click(await byText(app, '.conflict-actions button', '保留我的内容（下次保存时覆盖磁盘）'));
    await app.waitFor("document.querySelector('.modal') === null");
    // Now the user's text is the one to keep: the next autosave writes it.
    for (const until = Date.now() + 60_000; !readFileSync(b, 'utf8').includes('mine') && Date.now() < until; ) await delay(100);
    assert.ok(readFileSync(b, 'utf8').includes('beta mine'), readFileSync(b, 'utf8'));
    // Its own save is not an outside change: no question, no notice about b.md.
    await delay(5000);
    assert.equal(await app.executeScript("return document.querySelector('.modal')"), null);
    const aboutB = (await app.noticesShown()).filter((t) => t.includes('b.md'));
    assert.deepEqual(aboutB, [], 'no notice about b.md');
    await app.close();
  });
});

describe('document windows and quitting', () => {
  test('a window from the File menu outlives "main"; 保存并退出 stops at a failing save; the last window ends the process', async () => {
    const dir = tempDir('vantorel-windows-');
    const files = ['one', 'two', 'three'].map((n) => {
      mkdirSync(join(dir, n));
      const f = join(dir, n, `${n}.md`);
      writeFileSync(f, `# ${n}\n\ntext\n`);
      return f;
    });
    const app = await launchApp({ files });
    cleanups.push(() => app.close());
    await app.waitFor(`${activeTitle} === 'three.md'`);
    await menu(app, '文件', '在新窗口打开当前文档');
    const docLabel = await (async () => {
      for (let i = 0; i < 200; i++) {
        for (const handle of await app.windowHandles()) {
          const label = await app
            .cmd('POST', '/window', { handle })
            .then(() => app.executeScript(`return ${SHELL}.window.label`))
            .catch(() => null);
          if (label && label.startsWith('doc-')) return label;
        }
        await delay(100);
      }
      return null;
    })();
    assert.match(docLabel ?? '', /^doc-\d+$/);
    await app.waitFor(`${activeTitle} === 'three.md'`, { what: 'the document window to show its file' });
    assert.deepEqual(await app.executeScript(titles), ['欢迎', 'three.md']);
    await app.waitFor(`${activeText}?.includes('text')`);

    await app.switchToWindow('main');
    await autosaveOff(app);
    for (const n of ['one', 'two', 'three']) await typeInto(app, `${n}.md`, ` edited ${n}`);
    await app.waitFor("document.querySelectorAll('.tab-dirty').length === 3");
    // The second save cannot be written: its folder is gone.
    rmSync(join(dir, 'two'), { recursive: true, force: true });
    await app.executeScript(`${SHELL}.window.close()`);
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '退出前保存？'");
    await app.click(await byText(app, '.modal-actions button', '保存并退出'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent !== '退出前保存？'", { what: 'the question to close' });
    await app.waitFor("document.querySelector('.modal-message') !== null", { what: 'the save error' });
    assert.ok(readFileSync(files[0], 'utf8').includes('edited one'), 'the first file is saved');
    assert.equal(readFileSync(files[2], 'utf8'), '# three\n\ntext\n', 'the walk stopped at the failure');
    assert.ok(await app.executeScript(`return ${SHELL}.window.label === 'main'`), 'the window stays');

    // 不保存退出: main goes, its member leaves the registry, and the document window lives on.
    await app.click(await byText(app, '.modal-actions button', '知道了'));
    // WebKitGTK tells a page that its window is destroyed ("pagehide").
    await app.executeScript("window.addEventListener('pagehide', () => localStorage.setItem('vt-probe-pagehide', 'main'))");
    await app.executeScript(`${SHELL}.window.close()`);
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '退出前保存？'");
    await app.click(await byText(app, '.modal-actions button', '不保存退出'));
    await app.switchToWindow(docLabel);
    for (const until = Date.now() + 60_000; (await app.windowHandles()).length > 1 && Date.now() < until; ) await delay(100);
    assert.equal((await app.windowHandles()).length, 1);
    // What the closed page wrote reaches this page's storage a moment later.
    await app.waitFor("localStorage.getItem('vt-probe-pagehide') === 'main'", { what: 'the closed page to have seen pagehide' });
    await app.waitFor("Object.keys(JSON.parse(localStorage.getItem('vt-window-docs') || '{}')).length === 1", {
      what: 'only the document window to be registered',
    });
    const left = await app.executeAsync(`return ${SHELL}.invoke('db_recovery_list')`);
    assert.deepEqual(
      left.filter((d) => d.path).map((d) => d.path),
      [],
      'the discarded texts are not offered again',
    );
    assert.equal(app.exitStatus(), null);
    await app.executeScript(`${SHELL}.window.close()`).catch(() => undefined);
    for (const until = Date.now() + 60_000; app.exitStatus() === null && Date.now() < until; ) await delay(50);
    assert.deepEqual(app.exitStatus(), { code: 0, signal: null });
  });
});
