// The real executable under Xvfb: the window, the compiled-in page, the page
// bridge and its refusals, the database on disk.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appBinary, appEnv, launchApp, runLaterStart } from './lib/app.mjs';

const SHELL = 'window.__VANTOREL_SHELL__';
const MOUNTED = "document.querySelector('#root').childElementCount > 0";

describe('the app window and its bridge', () => {
  let app;
  let files;
  let server;
  let serverHits = 0;
  let serverUrl;

  before(async () => {
    files = mkdtempSync(join(tmpdir(), 'vantorel-files-'));
    writeFileSync(join(files, 'a.md'), '# a\n');
    writeFileSync(join(files, 'B.MARKDOWN'), '# b\n');
    writeFileSync(join(files, 'c.txt'), 'c\n');
    server = createServer((req, res) => {
      serverHits++;
      res.end('<p>outside</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    serverUrl = `http://127.0.0.1:${server.address().port}/`;
    app = await launchApp({
      files: [join(files, 'a.md'), join(files, 'c.txt'), '-x.md', join(files, 'B.MARKDOWN'), join(files, 'gone.md')],
    });
    await app.waitFor(MOUNTED, { what: 'the page to mount' });
  });

  after(async () => {
    if (app) await app.close();
    server?.close();
    if (files) rmSync(files, { recursive: true, force: true });
  });

  test('the page runs with the shell and a screenshot shows it', async () => {
    assert.equal(await app.title(), 'vantorel');
    assert.equal(await app.executeScript("return document.documentElement.lang"), 'zh-CN');
    assert.equal(await app.executeScript(`return ${SHELL}.window.label`), 'main');
    const png = await app.screenshot('foundation-main');
    assert.ok(statSync(png).size > 1000);
  });

  test('the window opens at 1280 x 820, centred, and keeps its minimum size', async () => {
    const rect = await app.cmd('GET', '/window/rect');
    assert.deepEqual([rect.width, rect.height], [1280, 820]);
    // The Xvfb screen of the test run is 1600 x 1000.
    assert.deepEqual([rect.x, rect.y], [160, 90]);
    const smaller = await app.cmd('POST', '/window/rect', { width: 500, height: 400 });
    assert.deepEqual([smaller.width, smaller.height], [920, 600]);
    const back = await app.cmd('POST', '/window/rect', { width: 1280, height: 820 });
    assert.deepEqual([back.width, back.height], [1280, 820]);
  });

  test('a command round trip answers with JSON, failures reject with the message string', async () => {
    // The page of "main" takes the command-line files itself when it starts.
    await app.waitFor("document.querySelectorAll('.tab').length > 1 || document.querySelector('.modal') !== null", {
      what: 'the page to take the command-line files',
    });
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files', {})`), []);
    const value = await app.executeAsync(`
      const s = ${SHELL};
      return s.invoke('db_pref_set', { key: 'vt-e2e', value: '{"x":"</script>"}' })
        .then(() => s.invoke('db_pref_get', { key: 'vt-e2e' }));`);
    assert.equal(value, '{"x":"</script>"}');
    const rejection = await app.executeAsync(
      `return ${SHELL}.invoke('no_such_command').then(() => 'resolved', (e) => [typeof e, e])`,
    );
    assert.deepEqual(rejection, ['string', 'command no_such_command not found']);
  });

  test('the preferences read that leaves with the bridge serves only the start-up read; later reads ask the database', async () => {
    // Another writer changes the stored interface preferences after the page
    // has loaded: the page's next read sees the change, not the early answer.
    const db = join(app.dataHome, 'app.vantorel.desktop', 'vantorel.db');
    const stored = '{"from":"another writer"}';
    execFileSync('sqlite3', [db, `insert or replace into prefs(key, value) values('ui', '${stored}')`]);
    assert.equal(await app.executeAsync(`return ${SHELL}.invoke('db_pref_get', { key: 'ui' })`), stored);
  });

  test("a reply reaches the page in a task of its own, never inside another event's dispatch", async () => {
    // A reply's continuation that ran between two listeners of an input event
    // could render the field's old value back before the input is read. The
    // command answers from a worker, so replies land at any moment.
    await app.executeScript(`window.__replyEvents = [];
      document.addEventListener('vt-probe', () => {}, true);`);
    const rounds = 60;
    for (let i = 0; i < rounds; i++) {
      await app.executeScript(`${SHELL}.invoke('s3_secret_status', { config: { endpoint: '', region: 'r', bucket: 'b', accessKey: 'k${i}', secretKey: '' } })
        .then(() => window.__replyEvents.push(window.event ? window.event.type : null));`);
      await app.executeScript(`document.body.dispatchEvent(new Event('vt-probe', { bubbles: true }));`);
    }
    await app.waitFor(`window.__replyEvents.length === ${rounds}`, { what: 'every reply' });
    assert.deepEqual(await app.executeScript('return window.__replyEvents.filter((t) => t !== null)'), []);
  });

  test('the compiled-in files are served with their types; unknown paths get 404', async () => {
    const r = await app.executeAsync(`
      const script = document.querySelector('script[type=module]').src;
      return Promise.all([fetch(script), fetch('/assets/nope.js'), fetch('/index.html')]).then((rs) =>
        rs.map((x) => [x.status, x.headers.get('content-type')]));`);
    assert.equal(r[0][0], 200);
    assert.match(r[0][1], /^text\/javascript/);
    assert.equal(r[1][0], 404);
    assert.equal(r[2][0], 200);
    assert.match(r[2][1], /^text\/html/);
  });

  test('the content security policy stops inline scripts', async () => {
    const r = await app.executeAsync(`
      return new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve([e.violatedDirective, window.__inlineRan === true]), { once: true });
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.head.appendChild(s);
      });`);
    assert.match(r[0], /^script-src/);
    assert.equal(r[1], false);
  });

  test('a frame of another origin gets no shell and its messages are refused', async () => {
    await app.executeScript(`
      const f = document.createElement('iframe');
      f.id = 'foreign';
      f.setAttribute('sandbox', 'allow-scripts');
      f.srcdoc = '<p>foreign</p>';
      document.body.appendChild(f);`);
    await app.waitFor("document.querySelector('#foreign').contentDocument === null", { what: 'an opaque frame' });
    const frame = await app.find('#foreign');
    await app.cmd('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
    try {
      const inside = await app.executeAsync(`
        const mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantorel;
        const calls = mh
          ? Promise.all([
              mh.postMessage({ token: 'guess', kind: 'invoke', name: 'take_pending_open_files' }).then((x) => String(x), (e) => 'rejected ' + e),
              mh.postMessage({ kind: 'op', name: 'window.minimize' }).then((x) => String(x), (e) => 'rejected ' + e),
            ])
          : Promise.resolve(['no handler', 'no handler']);
        return calls.then((replies) => [typeof window.__VANTOREL_SHELL__, replies]);`);
      assert.equal(inside[0], 'undefined');
      for (const reply of inside[1]) {
        assert.doesNotMatch(reply, /"ok":true/);
        assert.match(reply, /refused|no handler/);
      }
    } finally {
      await app.cmd('POST', '/frame', { id: null });
    }
    assert.equal(await app.executeScript(`return ${SHELL}.window.label`), 'main');
  });

  test('no frame but our own top page can reach the message handlers; the top page still calls', async () => {
    // Whatever a frame holds (even this window's token), it posts nothing
    // without a handler. Each way to one is tried: the properties, and the
    // getters left on their prototypes, of the frame's own window and of a
    // window it makes itself.
    const REACH = `
      const reach = (w) => {
        const found = [];
        const viaGetter = (holder, key, of) => {
          const d = holder && Object.getOwnPropertyDescriptor(holder, key);
          return d && d.get ? d.get.call(of) : undefined;
        };
        const take = (how, ns) => {
          try {
            if (!ns) return;
            if (ns.messageHandlers && ns.messageHandlers.vantorel) found.push(how);
            const handlers = viaGetter(Object.getPrototypeOf(ns), 'messageHandlers', ns);
            if (handlers && handlers.vantorel) found.push(how + ', messageHandlers getter');
          } catch (e) {}
        };
        take('property', w.webkit);
        for (const [how, holder] of [['prototype', Object.getPrototypeOf(w)], ['Window.prototype', w.Window && w.Window.prototype]]) {
          try {
            take(how + ' getter', viaGetter(holder, 'webkit', w));
          } catch (e) {}
        }
        return found;
      };`;
    const frames = [
      { id: 'sandboxed-srcdoc', setup: "f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = '<p>x</p>';" },
      { id: 'data-url', setup: "f.src = 'data:text/html,<p>x</p>';" },
    ];
    for (const { id, setup } of frames) {
      await app.executeScript(`
        const f = document.createElement('iframe');
        f.id = '${id}';
        ${setup}
        document.body.appendChild(f);`);
      await app.waitFor(`document.querySelector('#${id}').contentDocument === null`, { what: `the opaque frame ${id}` });
      const frame = await app.find(`#${id}`);
      await app.cmd('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
      try {
        await app.waitFor("document.readyState === 'complete' && document.querySelector('p') !== null", {
          what: `the frame ${id} to load`,
        });
        assert.deepEqual(await app.executeScript(`${REACH} return reach(window);`), [], `frame ${id}`);
        // A frame that the subframe makes (about:blank, of the subframe's origin).
        await app.executeScript(`
          const child = document.createElement('iframe');
          child.id = 'child';
          document.body.appendChild(child);`);
        const child = await app.find('#child');
        await app.cmd('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': child } });
        assert.deepEqual(await app.executeScript(`${REACH} return reach(window);`), [], `the child of frame ${id}`);
      } finally {
        await app.cmd('POST', '/frame', { id: null });
        await app.executeScript(`document.querySelector('#${id}').remove();`);
      }
    }
    // Our own top page keeps its handler and its calls.
    assert.deepEqual(await app.executeScript(`${REACH} return reach(window);`), ['property', 'property, messageHandlers getter']);
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files', {})`), []);
  });

  test('the window does not leave our origin and opens no pop-ups', async () => {
    assert.equal(await app.executeScript(`return window.open('${serverUrl}') === null`), true);
    await app.executeScript(`location.href = '${serverUrl}';`);
    await app.executeScript(`location.href = 'file:///etc/hostname';`);
    await app.executeScript(`location.href = 'vantorel://app/index.html?after=1';`);
    await app.waitFor(`location.search === '?after=1' && ${MOUNTED}`, {
      what: 'our own page after the refused navigations',
    });
    assert.equal(serverHits, 0);
    assert.equal(await app.url(), 'vantorel://app/index.html?after=1');
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files')`), []);
  });

  test('events reach every listener in emit order', async () => {
    const seen = await app.executeAsync(`
      const ev = ${SHELL}.event;
      const seen = [];
      let first, last;
      const gotFirst = new Promise((r) => (first = r));
      const gotLast = new Promise((r) => (last = r));
      return Promise.all([
        ev.listen('vt-test', (p) => { seen.push(p); first(); }),
        ev.listen('vt-test-end', () => last()),
      ]).then(([unlisten]) =>
        ev.emit('vt-test', { n: 1, s: '"</script>' })
          .then(() => gotFirst)
          .then(() => { unlisten(); return ev.emit('vt-test', 2); })
          .then(() => ev.emit('other', 3))
          .then(() => ev.emit('vt-test-end'))
          .then(() => gotLast)
          .then(() => seen));`);
    // Events reach the page in the order they were emitted.
    assert.deepEqual(seen, [{ n: 1, s: '"</script>' }]);
    const badName = await app.executeAsync(`return ${SHELL}.event.emit('no spaces').then(() => 'ok', (e) => e)`);
    assert.match(badName, /invalid event name/);
  });

  test('new windows only for document labels and our own page', async () => {
    const r = await app.executeAsync(`
      const c = (label, url) => ${SHELL}.webview.create(label, { url, title: 'a.md', width: 900, height: 700 }).then(() => 'ok', (e) => e);
      return Promise.all([
        c('doc-1', 'index.html?file=%2Ftmp%2Fa.md'),
        c('doc-1', 'index.html'),
        c('settings', 'index.html'),
        c('doc-2', 'https://example.com/index.html'),
        c('doc-3', 'file:///tmp/index.html'),
      ]);`);
    assert.equal(r[0], 'ok');
    assert.match(r[1], /already exists/);
    assert.match(r[2], /label/);
    assert.match(r[3], /url/);
    assert.match(r[4], /url/);

    // Events reach every window; a document window may destroy itself.
    await app.executeAsync(`
      window.__fromDoc = [];
      return ${SHELL}.event.listen('vt-doc', (p) => window.__fromDoc.push(p));`);
    await app.switchToWindow('doc-1');
    assert.equal(await app.executeScript('return location.search'), '?file=%2Ftmp%2Fa.md');
    await app.executeAsync(`return ${SHELL}.event.emit('vt-doc', 'hello from doc-1')`);
    // Replies still on their way when the window goes are dropped harmlessly.
    await app.executeScript(`
      for (let i = 0; i < 20; i++) ${SHELL}.invoke('workspace_search', { root: '/usr/share', query: 'zz-none', caseSensitive: false });
      ${SHELL}.window.destroy();`).catch(() => undefined); // the window may go before the script's result
    await app.switchToWindow('main');
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files')`), []);
    await app.waitFor('window.__fromDoc.length === 1');
    assert.deepEqual(await app.executeScript('return window.__fromDoc'), ['hello from doc-1']);
    const until = Date.now() + 60_000;
    while ((await app.windowHandles()).length > 1 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    assert.equal((await app.windowHandles()).length, 1);
  });

  test('the app data folder is owner-only and holds the database', () => {
    const dir = join(app.dataHome, 'app.vantorel.desktop');
    assert.equal(statSync(dir).mode & 0o777, 0o700);
    assert.ok(existsSync(join(dir, 'vantorel.db')));
  });
});

describe('closing', () => {
  test('a close request reaches the page, which closes the window; the process then ends', async () => {
    // The page's own listener destroys a window without unsaved work; ours
    // leaves a mark in the database first.
    const app = await launchApp();
    await app.waitFor(MOUNTED, { what: 'the page to mount' });
    await app.executeScript(`
      ${SHELL}.window.onCloseRequested(() => { ${SHELL}.invoke('db_pref_set', { key: 'vt-close', value: 'asked' }); });
      ${SHELL}.window.close();`);
    await app.waitForExit();
    const db = join(app.dataHome, 'app.vantorel.desktop', 'vantorel.db');
    const out = execFileSync('sqlite3', [db, "select value from prefs where key = 'vt-close'"], { encoding: 'utf8' });
    assert.equal(out.trim(), 'asked');
    await app.close();
  });
});

describe('later starts', () => {
  test('a later start hands its Markdown files over and ends; the page hears of them', async () => {
    const files = mkdtempSync(join(tmpdir(), 'vantorel-later-'));
    writeFileSync(join(files, 'later.md'), '# later\n');
    writeFileSync(join(files, 'other.txt'), 'x\n');
    const app = await launchApp();
    try {
      await app.waitFor(MOUNTED, { what: 'the page to mount' });
      await app.executeAsync(`
        window.__pending = [];
        return ${SHELL}.event.listen('pending-open-files', (p) => window.__pending.push(p));`);
      // Without Markdown files: no event (the next start's event arrives first).
      const plain = await runLaterStart(app, ['--flag', join(files, 'other.txt'), join(files, 'missing.md')]);
      assert.deepEqual([plain.code, plain.stderr], [0, '']);
      // A relative name is taken against the later start's own folder.
      const withFile = await runLaterStart(app, ['later.md'], { cwd: files });
      assert.deepEqual([withFile.code, withFile.stderr], [0, '']);
      await app.waitFor('window.__pending.length > 0', { what: 'the pending-open-files event' });
      assert.deepEqual(await app.executeScript('return window.__pending'), [null]);
      // The page of "main" took the file when it heard of it.
      await app.waitFor("document.querySelectorAll('.tab').length > 1 || document.querySelector('.modal') !== null", {
        what: 'the page to take the handed-over file',
      });
      assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files')`), []);
      assert.equal(await app.title(), 'vantorel');
    } finally {
      await app.close();
      rmSync(files, { recursive: true, force: true });
    }
  });

  test('a later start hands over without loading the window system or the web view', async () => {
    const files = mkdtempSync(join(tmpdir(), 'vantorel-later-'));
    writeFileSync(join(files, 'quick.md'), '# quick\n');
    const app = await launchApp();
    try {
      await app.waitFor(MOUNTED, { what: 'the page to mount' });
      // The loader names every library it loads.
      const r = await runLaterStart(app, [join(files, 'quick.md')], { env: { LD_DEBUG: 'files' } });
      assert.equal(r.code, 0, r.stderr);
      const loaded = [...r.stderr.matchAll(/file=(\S+)\s+\[\d+\];\s+needed by/g)].map((m) => m[1]);
      assert.ok(loaded.some((name) => name.startsWith('libc.so')), `the loader's list: ${loaded.join(' ')}`);
      const heavy = loaded.filter((name) => /^lib(webkit2gtk|javascriptcoregtk|gtk-3|gdk-3|vantorel-app)/.test(name));
      assert.deepEqual(heavy, []);
      // The running instance still took the file.
      await app.waitFor("[...document.querySelectorAll('.tab-title')].some((t) => t.textContent === 'quick.md')", {
        what: 'the handed-over file in a tab',
      });
    } finally {
      await app.close();
      rmSync(files, { recursive: true, force: true });
    }
  });
});

describe('start-up failures', () => {
  test('each stops with one line on standard error and its exit status', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'vantorel-stop-'));
    const notAFolder = join(dir, 'file');
    writeFileSync(notAFolder, 'x');
    const cases = [
      { name: 'no display', env: { DISPLAY: '', WAYLAND_DISPLAY: '' }, code: 101, line: /^error while running vantorel: cannot open a display/ },
      // Without a display: with one, the same line is also shown in an error
      // dialog that waits for the user (host_input.test.mjs).
      { name: 'data folder under a file', env: { XDG_DATA_HOME: notAFolder, DISPLAY: '', WAYLAND_DISPLAY: '' }, code: 1, line: /^create app data dir: / },
    ];
    try {
      for (const c of cases) {
        const r = await runLaterStart(dir, [], { env: c.env });
        assert.equal(r.code, c.code, c.name);
        const lines = r.stderr.split('\n').filter(Boolean);
        assert.equal(lines.length, 1, `${c.name}: ${r.stderr}`);
        assert.match(lines[0], c.line, c.name);
      }
      // The program without its app library beside it: it starts as the
      // running instance, cannot go on, and says why.
      const alone = join(dir, 'alone');
      mkdirSync(alone);
      copyFileSync(appBinary(), join(alone, 'vantorel'));
      const r = spawnSync(join(alone, 'vantorel'), [], {
        env: { ...process.env, ...appEnv(join(dir, 'home')) },
        encoding: 'utf8',
        timeout: 60_000,
      });
      assert.equal(r.status, 101, r.stderr);
      const lines = r.stderr.split('\n').filter(Boolean);
      assert.equal(lines.length, 1, r.stderr);
      assert.match(lines[0], /^error while running vantorel: cannot load .*libvantorel-app\.so: /);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('the compiled-in files', () => {
  test('the content-named build files are kept for the run; the others are asked for again', async (t) => {
    const dir = mkdtempSync(join(tmpdir(), 'vantorel-served-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    writeFileSync(join(dir, 'a.md'), '# a\n\ntext\n');
    const app = await launchApp({ files: [join(dir, 'a.md')] });
    t.after(() => app.close());
    await app.waitFor("document.querySelector('.ProseMirror') !== null", { what: 'the editor and its lazily loaded chunks' });
    const rules = await app.executeAsync(`
      const script = document.querySelector('script[type=module]').src;
      return Promise.all([fetch(script), fetch('/index.html'), fetch('/icon.png')]).then((rs) =>
        rs.map((r) => r.headers.get('cache-control')));`);
    assert.deepEqual(rules, ['max-age=31536000, immutable', 'no-cache', 'no-cache']);
  });
});
