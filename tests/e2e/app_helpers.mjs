// Helpers of the window's end-to-end tests: keys, elements, menus and inputs
// of the page; the toolkit's own windows (choosers) driven with xdotool; the
// local S3 server and image fixtures.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { basename, join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';

import { launchApp } from './lib/app.mjs';

export const CTRL = '\uE009';
export const END = '\uE010';
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// A page expression for the text of the first element matching `css` as the
// document holds it: the Markdown markers the editor draws around the cursor
// (class md-marker) are left out. Undefined when nothing matches.
export const docText = (css) =>
  `(() => { const el = document.querySelector(${JSON.stringify(css)}); if (!el) return undefined; ` +
  `const c = el.cloneNode(true); c.querySelectorAll('.md-marker').forEach((m) => m.remove()); return c.textContent; })()`;

// Presses keys through the WebDriver actions API with the modifiers held.
export async function press(app, modifiers, keys) {
  const actions = [
    ...modifiers.map((k) => ({ type: 'keyDown', value: k })),
    ...[...keys].flatMap((k) => [
      { type: 'keyDown', value: k },
      { type: 'keyUp', value: k },
    ]),
    ...[...modifiers].reverse().map((k) => ({ type: 'keyUp', value: k })),
  ];
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.cmd('DELETE', '/actions');
}

// How long these helpers wait for a state: enough for a loaded two-core
// machine.
const WAIT_LIMIT_MS = 60_000;

// The WebDriver id of the first element matching the selector whose text is
// `text`, waiting for it to render (menus open on the next frame).
export async function byText(app, selector, text) {
  let ref = null;
  for (let i = 0, until = Date.now() + WAIT_LIMIT_MS; !ref && (i === 0 || Date.now() < until); i++) {
    if (i) await new Promise((r) => setTimeout(r, 50));
    ref = await app.executeScript(
      'return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) || null',
      [selector, text],
    );
  }
  assert.ok(ref, `no ${selector} reading ${text}`);
  return ref[ELEMENT];
}

// Starts the app and waits until its welcome tab shows in the editor.
export async function launchAtWelcome() {
  const app = await launchApp();
  await app.waitFor(`${docText('.tab-pane.active .ProseMirror h1')} === '欢迎使用 vantorel'`, {
    what: 'the welcome tab in its editor',
  });
  return app;
}

export const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until check() (which may be async) holds, for as long as any wait of
// the harness may take: a busy machine is slow, not wrong. Fails naming what
// it waited for (`what` may be a function, for what is seen at the end).
export async function until(check, what, { timeoutMs = 60_000, everyMs = 100 } = {}) {
  for (const end = Date.now() + timeoutMs; ; await delay(everyMs)) {
    if (await check()) return;
    if (Date.now() > end) assert.fail(`waited ${timeoutMs / 1000} s for ${typeof what === 'function' ? what() : what}`);
  }
}

// Starts the app with the files on its command line (launchApp's other
// options as given) and waits until each of them has a tab of its own.
export async function launchWithFiles(paths, options = {}) {
  const app = await launchApp({ ...options, files: paths });
  const names = JSON.stringify(paths.map((p) => basename(p)));
  try {
    await app.waitFor(
      `(() => { const shown = [...document.querySelectorAll('.tab-title')].map((e) => e.textContent); ` +
        `return ${names}.every((n) => shown.includes(n)); })()`,
      { what: `a tab for each of ${names}` },
    );
  } catch (e) {
    await app.close();
    throw e;
  }
  return app;
}

// Makes the tab titled `name` the active one with a click on its title, as a
// user does, and waits until its document is loaded in the editor.
export async function openTab(app, name) {
  await app.click(await byText(app, '.tab-title', name));
  await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent === ${JSON.stringify(name)}`, {
    what: `${name} to be the active tab`,
  });
  await app.waitFor(
    "document.querySelector('.tab-pane.active .ProseMirror') !== null && " +
      "document.querySelector('.tab-pane.active :is(.pane-loading, .pane-loading-badge)') === null",
    { what: `${name} loaded in the editor` },
  );
}

// Clicks the item `label` in the menu bar's menu `menuTitle`.
export async function menu(app, menuTitle, label) {
  // With another menu open, pointing at a title already opens its menu, and
  // the click would then close it again: an open menu is closed first.
  await app.executeScript(
    "if (document.querySelector('.menu-title.open')) document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))",
  );
  await app.click(await byText(app, '.menu-title', menuTitle));
  await app.click(await byText(app, '.menu-label', label));
}

// Chooses a theme from the 主题 menu and waits for the menu to close.
/** The app's database in a data folder, and a query of it (rows as JSON). */
export const dbPath = (dataHome) => join(dataHome, 'app.vantorel.desktop', 'vantorel.db');
export function sql(dataHome, query) {
  return execFileSync('sqlite3', ['-json', dbPath(dataHome), query], { encoding: 'utf8' }).trim();
}

// Autosave off from the View menu, and stored: typing on a slow machine
// takes longer than the autosave period, and a tab autosaved meanwhile is
// clean (its text is in its file), so it is neither asked about nor kept as
// a draft.
export async function autosaveOff(app) {
  const off = () => {
    const rows = JSON.parse(sql(app.dataHome, "select value from prefs where key = 'ui'") || '[]');
    return rows.length === 1 && JSON.parse(rows[0].value).autosave === false;
  };
  // Launches start with autosave off unless they ask for it.
  if (off()) return;
  await menu(app, '视图', '自动保存（30 秒）');
  for (const until = Date.now() + 60_000; !off() && Date.now() < until; ) await delay(100);
  assert.ok(off(), 'autosave is off');
}

export async function chooseTheme(app, name) {
  await menu(app, '主题', name);
  await app.waitFor("document.querySelector('[role=menu]') === null");
}

// Sets the value of the input matching the selector as typing does: through
// the element's own value setter, so that React takes it, and an input event.
export async function setInput(app, selector, value) {
  await app.executeScript(
    `const el = document.querySelector(${JSON.stringify(selector)});
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(el, ${JSON.stringify(value)});
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
}

// ---- the toolkit's own windows, which WebDriver cannot reach ----

// A call that has not ended after two minutes never will; `--sync` waits for
// the server to report the pointer moved, which on a starved machine took
// more than the ten seconds once allowed.
export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 120_000 });

// The ids of the visible windows whose name matches the pattern.
export function visibleWindows(name) {
  try {
    return xdotool('search', '--onlyvisible', '--name', name).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Waits for a window whose name matches the pattern to show (or, with
// `present` false, for all of them to go); the ids found.
export async function waitForWindow(name, present = true) {
  for (const until = Date.now() + WAIT_LIMIT_MS; Date.now() < until; ) {
    const found = visibleWindows(name);
    if (present ? found.length : !found.length) return found;
    await delay(100);
  }
  throw new Error(`window "${name}" ${present ? 'never appeared' : 'never went away'}`);
}

// The toolkit's file choosers take the path in their location entry (Ctrl+L
// opens it; in the save dialog it is the name entry). Keys can be lost while
// the entry is still being made (typing "/" into the file list opens it, and
// the next key may go nowhere), and the entry may complete a typed name inline
// on its own. So the helpers read back what the entry holds before they
// confirm: with its whole text selected, a GTK entry owns the X primary
// selection, and xclip reads it.

const PRIMARY_MARK = 'vantorel-test-no-entry-text';

function readPrimary() {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'primary'], { encoding: 'utf8', timeout: 10000 });
  } catch {
    return null; // no owner, or the owner went away
  }
}

// The text of the focused entry of the window: the primary selection is first
// given to a mark of ours (xclip keeps it until another window takes it), then
// the entry's text is selected, which takes it from the mark. Null when the
// entry has not taken the selection within `withinMs` (keys not taken yet, or
// an empty entry).
async function entryText(win, withinMs = 5000) {
  execFileSync('xclip', ['-i', '-selection', 'primary'], {
    input: PRIMARY_MARK,
    stdio: ['pipe', 'ignore', 'ignore'],
    timeout: 10000,
  });
  for (const until = Date.now() + withinMs; Date.now() < until; ) {
    xdotool('key', '--window', win, 'ctrl+a');
    for (const next = Math.min(until, Date.now() + 1000); Date.now() < next; ) {
      const text = readPrimary();
      if (text !== null && text !== PRIMARY_MARK) return text;
      await delay(50);
    }
  }
  return null;
}

// Puts `path` into the location entry of the chooser window `win` and waits
// until the entry reads exactly that: typed again while it reads otherwise,
// and a completion the entry added to the typed text is removed. Fails with
// what the entry last read.
async function enterPath(win, path) {
  let text = null;
  for (const until = Date.now() + WAIT_LIMIT_MS; Date.now() < until; ) {
    xdotool('windowfocus', '--sync', win);
    xdotool('key', '--window', win, 'ctrl+l', 'ctrl+a');
    xdotool('type', '--window', win, '--delay', 20, path);
    text = await entryText(win);
    if (text !== null && text !== path && text.startsWith(path)) {
      // The inline completion: select what was added and delete it.
      const added = [...text.slice(path.length)].length;
      xdotool('key', '--window', win, 'End', ...Array(added).fill('shift+Left'), 'Delete');
      text = await entryText(win);
    }
    if (text === path) return;
  }
  assert.fail(`the chooser's entry reads ${JSON.stringify(text)}, not ${JSON.stringify(path)}`);
}

// Presses Return in the chooser and waits for it to close; false when it is
// still open 5 s later (a folder chooser opens the folder typed instead).
async function pressReturnToClose(title, win) {
  xdotool('key', '--window', win, 'Return');
  for (const until = Date.now() + 5000; Date.now() < until; ) {
    if (!visibleWindows(title).includes(win)) return true;
    await delay(100);
  }
  return false;
}

// Presses Return until the chooser closes, the entry read back as `path`
// before each press, so a press never confirms anything else.
async function confirmPath(title, win, path) {
  for (const until = Date.now() + WAIT_LIMIT_MS; Date.now() < until; ) {
    if (await pressReturnToClose(title, win)) return;
    await enterPath(win, path);
  }
  assert.fail(`the chooser "${title}" did not close after ${path} was confirmed`);
}

// Chooses `path` in the toolkit's file chooser that `open` shows, the window
// whose name matches `title`. (A folder chooser: chooseFolder.)
export async function chooseInChooser(open, title, path) {
  if (title.includes('选择文件夹')) return chooseFolder(open, title, path);
  await open();
  const [win] = await waitForWindow(title);
  await enterPath(win, path);
  await confirmPath(title, win, path);
}

// The folder chooser. It may open on the recent files, where its accept
// button stays greyed out and Return in the location entry chooses nothing, so
// Alt+Home first shows the home folder (keys reach the chooser in the order
// sent, so no pause is needed). Then the folder's path, with its closing
// slash, goes into the location entry, read back as in the file choosers, and
// Return chooses the folder the entry names.
async function chooseFolder(open, title, path) {
  await open();
  const [win] = await waitForWindow(title);
  xdotool('windowfocus', '--sync', win);
  xdotool('key', '--clearmodifiers', 'alt+Home');
  const folder = path.endsWith('/') ? path : `${path}/`;
  await enterPath(win, folder);
  xdotool('key', '--window', win, 'Return');
  await waitForWindow(title, false).catch(() => assert.fail(`the chooser "${title}" did not close on ${folder}`));
}

// Chooses `path` in the toolkit's save dialog (its window named 保存), which
// the caller has already made show.
export async function chooseInSaveDialog(path) {
  const [win] = await waitForWindow('^保存$');
  await enterPath(win, path);
  await confirmPath('^保存$', win, path);
}

// ---- fixtures ----

// The local S3-compatible server of the host tests: its endpoint, and `stop`
// that ends it.
export async function startLocalS3() {
  const child = spawn('node', [join(import.meta.dirname, '..', 's3', 'server.mjs')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    let buf = '';
    child.stdout.on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) resolve(buf.split('\n')[0]);
    });
    child.on('exit', () => reject(new Error('the local S3 server did not start')));
  });
  return { endpoint: `http://127.0.0.1:${JSON.parse(line).s3}`, stop: () => child.stdin.end() };
}

function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// A real PNG file: a rectangle of one colour.
export function solidPng(width, height, [r, g, b]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([r, g, b]))]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

export const squarePng = (size, rgb) => solidPng(size, size, rgb);
