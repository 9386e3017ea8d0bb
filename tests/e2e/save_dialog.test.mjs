// The native save dialog: a name typed without extension gets the first
// filter's extension, and if that names an existing file the user is asked
// before it is chosen. Driven with xdotool, since WebDriver cannot reach GTK
// dialogs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { delay, visibleWindows, waitForWindow, xdotool } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

function key(win, ...keys) {
  xdotool('windowfocus', '--sync', win);
  xdotool('key', '--window', win, ...keys);
}

// Whether the toolkit marks the window as a dialog (the question has no title
// of its own; helper windows of the toolkit match an empty name too).
function isDialog(win) {
  try {
    return execFileSync('xprop', ['-id', win, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8', timeout: 5000 }).includes(
      '_NET_WM_WINDOW_TYPE_DIALOG',
    );
  } catch {
    return false;
  }
}

// How long a dialog may take to show or to take a key on a loaded machine.
const WAIT_LIMIT_MS = 60_000;
// A dialog that has just been mapped may not take keys yet on a busy machine:
// keys are pressed again when the state they lead to has not come this long
// after.
const PRESS_AGAIN_MS = 3000;

// Sends keys to the question that showed up since before (a dialog window
// matching name that was not there then) until done() holds. A window that has
// gone again (BadWindow) is skipped.
async function answerNewWindow(name, before, keys, done) {
  for (const until = Date.now() + WAIT_LIMIT_MS; Date.now() < until; ) {
    for (const win of visibleWindows(name).filter((w) => !before.includes(w) && isDialog(w))) {
      try {
        key(win, ...keys);
      } catch {
        // gone meanwhile
      }
    }
    for (const again = Date.now() + PRESS_AGAIN_MS; Date.now() < again; ) {
      if (done()) return;
      await delay(100);
    }
  }
  throw new Error(`no window "${name}" took ${keys.join(' ')}; shown: ${shownWindows()}`);
}

// The visible windows with their names and whether they are dialogs, for a
// failure's report.
function shownWindows() {
  return JSON.stringify(
    visibleWindows('.*').map((w) => {
      let title = '?';
      try {
        title = xdotool('getwindowname', w).trim();
      } catch {
        // gone meanwhile
      }
      return { id: w, title, dialog: isDialog(w) };
    }),
  );
}

// Presses a key in the named dialog until it closes. A window that went away
// between the search and the key press (BadWindow) counts as closed.
async function pressUntilClosed(name, k) {
  for (const until = Date.now() + WAIT_LIMIT_MS; Date.now() < until; ) {
    const [win] = await waitForWindow(name);
    try {
      key(win, k);
    } catch {
      // the window went away meanwhile
    }
    for (const again = Date.now() + PRESS_AGAIN_MS; Date.now() < again; ) {
      if (!visibleWindows(name).length) return;
      await delay(100);
    }
  }
  throw new Error(`window "${name}" never went away`);
}

const saveScript = (dir) => `
  return window.__VANTOREL_SHELL__.dialog.save({
    title: '另存为测试',
    defaultPath: ${JSON.stringify(join(dir, 'notes'))},
    filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }],
  });`;

test('a completed name that exists is only chosen after the user agrees', async (t) => {
  const app = await launchApp();
  t.after(() => app.close());
  await app.waitFor(() => !!window.__VANTOREL_SHELL__);
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-save-'));

  // No file of the completed name: the extension is added without a question.
  let pending = app.executeAsync(saveScript(dir));
  await pressUntilClosed('另存为测试', 'Return');
  assert.equal(await pending, join(dir, 'notes.md'));

  // notes.md exists: declining brings the chooser back, and cancelling it chooses nothing.
  writeFileSync(join(dir, 'notes.md'), 'keep');
  const QUESTION = '^$|vantorel';
  let before = visibleWindows(QUESTION);
  pending = app.executeAsync(saveScript(dir));
  await pressUntilClosed('另存为测试', 'Return');
  // The question's default answer is 取消, which brings the chooser back.
  await answerNewWindow(QUESTION, before, ['Escape'], () => visibleWindows('另存为测试').length > 0);
  await pressUntilClosed('另存为测试', 'Escape');
  assert.equal(await pending, null);

  // Agreeing chooses the completed name.
  before = visibleWindows(QUESTION);
  pending = app.executeAsync(saveScript(dir));
  await pressUntilClosed('另存为测试', 'Return');
  let chosen;
  pending.then((v) => (chosen = v));
  await answerNewWindow(QUESTION, before, ['Tab', 'Return'], () => chosen !== undefined); // from 取消 to 替换
  assert.equal(await pending, join(dir, 'notes.md'));
  assert.ok(existsSync(join(dir, 'notes.md')));
});
