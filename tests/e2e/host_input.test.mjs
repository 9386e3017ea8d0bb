// What the page sends cannot bring the host down, the window keeps its page
// and recovers when the page process dies, and start-up failures are shown.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appBinary, appEnv, launchApp } from './lib/app.mjs';

const SHELL = 'window.__VANTOREL_SHELL__';
const MOUNTED = "document.querySelector('#root') !== null && document.querySelector('#root').childElementCount > 0";
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// The system's text for ENOTDIR as the host words it (Chinese when the
// system has the locale).
const hasChineseLocale = () => /^zh_CN\.utf-?8$/im.test(execFileSync('locale', ['-a'], { encoding: 'utf8' }));

describe('the bridge and the navigation rules', () => {
  let app;
  let files;

  before(async () => {
    files = mkdtempSync(join(tmpdir(), 'vantorel-input-'));
    app = await launchApp();
    await app.waitFor(MOUNTED, { what: 'the page to mount' });
  });

  after(async () => {
    if (app) await app.close();
    if (files) rmSync(files, { recursive: true, force: true });
  });

  test('arguments with more than 10,000 keys are refused and the host answers the next call', async () => {
    const replies = await app.executeAsync(`return (async () => {
      const big = {};
      // One key over the limit shows the rule; a far larger object only costs a
      // loaded machine the script's time limit.
      for (let i = 0; i <= 10000; i++) big['k' + i] = i;
      const settle = (p) => p.then((v) => ['ok', v], (e) => ['rejected', String(e)]);
      const first = await settle(${SHELL}.invoke('read_text_file', { path: '/nonexistent/a.md', big }));
      const second = await settle(${SHELL}.invoke('workspace_search', { root: '/nonexistent', query: 'x', caseSensitive: false, big }));
      // A message that bypasses the page global carries no token.
      const raw = await settle(window.webkit.messageHandlers.vantorel.postMessage(big));
      const after = await settle(${SHELL}.invoke('stat_file', { path: '/nonexistent/a.md' }));
      return [first, second, raw, after];
    })();`);
    const [first, second, raw, afterwards] = replies;
    assert.deepEqual(first, ['rejected', 'invalid args `args` for command `read_text_file`: the arguments hold more than 10000 keys']);
    assert.equal(second[0], 'rejected');
    assert.match(second[1], /^invalid args `args` for command `workspace_search`/);
    // The handler answers every message with an envelope; this one a refusal.
    assert.equal(raw[0], 'ok');
    assert.deepEqual(JSON.parse(raw[1]), { ok: false, error: "bridge message refused: not from this window's page" });
    assert.deepEqual(afterwards, ['ok', { exists: false, mtimeMs: 0, size: 0, stamp: '' }]);
    // Still up after the replies have gone out and the page's values are gone.
    await app.executeScript('if (window.gc) window.gc();');
    await delay(500);
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files')`), []);
  });

  test('large replies one after another leave the page alive and answering', async () => {
    const many = join(files, 'many');
    mkdirSync(many);
    for (let i = 0; i < 5000; i++) writeFileSync(join(many, `note-${String(i).padStart(5, '0')}-一个较长的名字.md`), 'x');
    for (let round = 0; round < 8; round++) {
      const counts = await app.executeAsync(`return (async () => {
        const counts = [];
        for (let i = 0; i < 5; i++) counts.push((await ${SHELL}.invoke('list_dir', { path: ${JSON.stringify(many)} })).length);
        return counts;
      })();`);
      assert.deepEqual(counts, Array(5).fill(5000));
    }
    await app.executeScript('if (window.gc) window.gc();');
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files')`), []);
  });

  test('a lone surrogate arrives as U+FFFD, and a document holding one is saved and kept as a draft', async () => {
    const path = join(files, 'lone.md');
    const r = await app.executeAsync(
      `const [path] = arguments;
       return (async () => {
       await ${SHELL}.invoke('write_text_file', { path, content: 'a\\ud800b\\udc00 \\ud83d\\ude00', keepBom: false });
       await ${SHELL}.invoke('db_recovery_save', { docKey: 'k\\udbff', path, title: 't\\ud800', content: 'x\\udfff', updatedAt: 1 });
       const drafts = await ${SHELL}.invoke('db_recovery_list');
       const read = await ${SHELL}.invoke('read_text_file', { path });
       return [drafts, read.content];
       })();`,
      [path],
    );
    assert.equal(readFileSync(path, 'utf8'), 'a\uFFFDb\uFFFD \u{1F600}');
    const [drafts, content] = r;
    assert.equal(content, 'a\uFFFDb\uFFFD \u{1F600}');
    assert.deepEqual(
      drafts.map((d) => [d.docKey, d.title, d.content]),
      [['k\uFFFD', 't\uFFFD', 'x\uFFFD']],
    );
  });

  test('arguments JSON cannot carry are refused at once, naming their key', async () => {
    const cases = await app.executeAsync(`return (async () => {
      const cyclic = {};
      cyclic.self = cyclic;
      const args = [
        ['fn', { path: '/a', fn: () => 1 }],
        ['sym', { path: '/a', sym: Symbol('s') }],
        ['node', { path: '/a', node: document.body }],
        ['deep', { path: '/a', deep: { list: [1, { f() {} }] } }],
        ['map', { path: '/a', map: new Map() }],
        ['cyclic', { path: '/a', cyclic }],
        ['big', { path: '/a', big: 10n }],
      ];
      const out = [];
      for (const [key, a] of args) {
        out.push(await ${SHELL}.invoke('stat_file', a).then(() => [key, 'resolved'], (e) => [key, typeof e, String(e)]));
      }
      // A whole argument that is no plain object, and an operation alike.
      out.push(await ${SHELL}.invoke('stat_file', document.body).then(() => ['body', 'resolved'], (e) => ['body', typeof e, e]));
      out.push(await ${SHELL}.event.emit('x', { f: () => 1 }).then(() => ['op', 'resolved'], (e) => ['op', typeof e, e]));
      return out;
    })();`);
    for (const [key, kind, message] of cases.slice(0, -2)) {
      assert.equal(kind, 'string', `${key}: ${message}`);
      assert.match(message, new RegExp('^invalid args `' + key + '` for command `stat_file`: '), key);
    }
    assert.deepEqual(cases.at(-2), ['body', 'string', 'invalid args for stat_file: expected an object']);
    assert.equal(cases.at(-1)[1], 'string');
    assert.match(cases.at(-1)[2], /^invalid args `payload` for command `event.emit`: a function is not JSON data$/);
    // Undefined values still mean a missing key, and Dates travel as their text.
    assert.deepEqual(
      await app.executeAsync(`return ${SHELL}.invoke('stat_file', { path: '/nonexistent', extra: undefined, when: new Date(0) })`),
      { exists: false, mtimeMs: 0, size: 0, stamp: '' },
    );
  });

  test('the top frame does not navigate to empty documents; subframes still may', async () => {
    await app.executeScript('window.__kept = "state";');
    for (const target of ['about:blank', 'about:srcdoc', 'ABOUT:BLANK', 'data:text/html,<p>x</p>']) {
      await app.executeScript('location.href = arguments[0];', [target]);
    }
    await app.executeScript('window.open("about:blank", "_top");');
    await app.executeScript(`
      const a = document.createElement('a');
      a.href = 'about:blank';
      a.target = '_top';
      a.id = 'away';
      document.body.appendChild(a);
      a.click();`);
    const frames = await app.executeScript(`
      const f = document.createElement('iframe');
      f.id = 'inner';
      f.srcdoc = '<p id="p">inside</p>';
      document.body.appendChild(f);
      const g = document.createElement('iframe');
      g.id = 'blank';
      g.src = 'about:blank';
      document.body.appendChild(g);
      return 1;`);
    assert.equal(frames, 1);
    await app.waitFor(
      "document.querySelector('#inner').contentDocument && document.querySelector('#inner').contentDocument.querySelector('#p') !== null",
      { what: 'the srcdoc subframe to load' },
    );
    await delay(500);
    assert.equal(await app.executeScript('return window.__kept'), 'state');
    assert.equal(await app.url(), 'vantorel://app/index.html');
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files')`), []);
    await app.executeScript("for (const id of ['inner', 'blank', 'away']) document.getElementById(id).remove();");
  });
});

describe('a dead page process', () => {
  let app;
  let probe;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-crash-'));
    probe = join(dir, 'dialogs.txt');
    // Attached: a page process's death ends the WebDriver session, and the
    // test goes on with a new one on the same program.
    app = await launchApp({ env: { VANTOREL_DIALOG_PROBE: probe } });
    await app.waitFor(MOUNTED, { what: 'the page to mount' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // Kills the program's page processes and attaches a new session once the
  // window shows a page again.
  async function killPage() {
    const pids = app.webProcessPids();
    assert.ok(pids.length >= 1, 'no page process found');
    for (const pid of pids) process.kill(pid, 'SIGKILL');
    for (let i = 0; ; i++) {
      try {
        await app.reconnect();
        await app.executeScript('return 1');
        return pids;
      } catch (e) {
        if (i > 100) throw e;
        await delay(200);
      }
    }
  }

  test('the page is loaded again once, with a notice; a second death shows an error', async () => {
    await app.executeScript('window.__kept = "before the crash";');
    const first = await killPage();
    await app.waitFor(`window.__kept === undefined && ${MOUNTED}`, { what: 'the page to be loaded again' });
    assert.deepEqual(await app.executeAsync(`return ${SHELL}.invoke('take_pending_open_files')`), []);
    assert.equal(await app.url(), 'vantorel://app/index.html');
    for (const until = Date.now() + 60_000; !existsSync(probe) && Date.now() < until; ) await delay(100);
    assert.equal(readFileSync(probe, 'utf8'), '页面进程意外退出，窗口已重新载入页面。\n');
    await app.screenshot('page-reloaded-after-crash');

    assert.ok(app.webProcessPids().every((pid) => !first.includes(pid)), 'a new page process');
    await killPage();
    const heading = await app.waitFor("document.getElementById('page-crashed') && document.getElementById('page-crashed').textContent", {
      what: 'the error page',
    });
    assert.equal(heading, '页面进程接连意外退出');
    assert.equal(await app.executeScript("return document.getElementById('reload').getAttribute('href')"), 'vantorel://app/index.html');
    assert.equal(await app.executeScript(`return document.querySelector('#root')`), null);
    await app.screenshot('page-crashed-twice');
    // No further notice: the window did not reload.
    assert.equal(readFileSync(probe, 'utf8'), '页面进程意外退出，窗口已重新载入页面。\n');
  });
});

// Runs the program directly (no WebDriver) and resolves when it has ended and
// whileRunning (given the child) has finished: {code, stderr}.
async function runProgram(env, whileRunning = async () => {}) {
  const child = spawn(appBinary(), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the program did not end\n${stderr}`));
    }, 60000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
  try {
    await whileRunning(child);
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  return { code: await ended, stderr };
}

describe('start-up failures', () => {
  let dir;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-startup-'));
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  const zh = hasChineseLocale();
  const cases = [
    {
      name: 'the data folder path is a file',
      prepare(home) {
        writeFileSync(join(home, 'app.vantorel.desktop'), 'x');
      },
      line: zh ? 'create app data dir: 不是目录' : 'create app data dir: Not a directory',
    },
    {
      name: 'the database path is a folder',
      prepare(home) {
        mkdirSync(join(home, 'app.vantorel.desktop', 'vantorel.db'), { recursive: true });
      },
      line: /^open app database: /,
    },
  ];

  for (const c of cases) {
    test(`${c.name}: one stderr line and exit status 1, and the same text in an error dialog`, async () => {
      const home = mkdtempSync(join(dir, 'home-'));
      c.prepare(home);
      const probe = join(home, 'dialogs.txt');
      const env = { ...process.env, ...appEnv(home), XDG_DATA_HOME: home, VANTOREL_DIALOG_PROBE: probe };
      const r = await runProgram(env, async () => {
        for (let i = 0; i < 300 && !existsSync(probe); i++) await delay(100);
        // The dialog is a real window on the display.
        const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', env });
        assert.match(tree, /"vantorel"/);
        // Closed with its button's key; the main window, when there is one, has the same name.
        const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^vantorel$'], { encoding: 'utf8', env })
          .trim()
          .split('\n');
        for (const id of ids.reverse()) {
          try {
            execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', 'Return'], { env, stdio: 'ignore' });
          } catch {
            // not a window that takes the focus
          }
        }
      });
      assert.equal(r.code, 1);
      const lines = r.stderr.split('\n').filter((l) => l.length > 0);
      assert.equal(lines.length, 1, r.stderr);
      if (c.line instanceof RegExp) assert.match(lines[0], c.line);
      else assert.equal(lines[0], c.line);
      assert.equal(readFileSync(probe, 'utf8'), lines[0] + '\n');
    });
  }

  test('without a display only the line is written', async () => {
    const home = mkdtempSync(join(dir, 'home-'));
    writeFileSync(join(home, 'app.vantorel.desktop'), 'x');
    const probe = join(home, 'dialogs.txt');
    const env = { ...process.env, ...appEnv(home), VANTOREL_DIALOG_PROBE: probe };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = await runProgram(env);
    assert.equal(r.code, 1);
    assert.equal(r.stderr, (zh ? 'create app data dir: 不是目录' : 'create app data dir: Not a directory') + '\n');
    assert.equal(existsSync(probe), false);
  });
});
