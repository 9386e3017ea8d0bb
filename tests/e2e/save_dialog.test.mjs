// The native save dialog: a name typed without extension gets the first
// filter's extension, and if that names an existing file the user is asked
// before it is chosen. Driven with xdotool, since WebDriver cannot reach GTK
// dialogs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { delay, visibleWindows, xdotool } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

// How long a dialog may take to show or to answer a key on a loaded machine.
const WAIT_LIMIT_MS = 60_000;

// Whether the toolkit marks the window as a dialog (the question has no title
// of its own; helper windows of the toolkit match an empty name too).
function isDialog(win) {
  try {
    return execFileSync('xprop', ['-id', win, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8', timeout: 30_000 }).includes(
      '_NET_WM_WINDOW_TYPE_DIALOG',
    );
  } catch {
    return false;
  }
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

async function until(what, holds) {
  for (const end = Date.now() + WAIT_LIMIT_MS; Date.now() < end; ) {
    const found = await holds();
    if (found) return found;
    await delay(100);
  }
  throw new Error(`timed out waiting for ${what}; shown: ${shownWindows()}`);
}

// Presses keys as the keyboard does: the window is given the input focus, and
// once the server says it has it, the keys go to it through the server. Keys
// sent to a window as events of their own (xdotool key --window) are not the
// user's: the toolkit took such an Escape in the question and then answered
// the chooser shown again after it with "cancel" too, about half the time on
// a loaded machine.
async function press(win, ...keys) {
  await until(`window ${win} to have the input focus`, () => {
    xdotool('windowfocus', '--sync', win);
    return xdotool('getwindowfocus', '-f').trim() === win;
  });
  xdotool('key', ...keys);
}

// The chooser, shown by the save that is under way.
const CHOOSER = '另存为测试';
const chooser = () => until(`the chooser "${CHOOSER}"`, () => visibleWindows(CHOOSER)[0]);

// The question about an existing name: a dialog window without a name of its
// own (the chooser has gone while it is asked).
const QUESTION = '^$|vantorel';
const question = () =>
  until('the question about the existing name', () => {
    if (visibleWindows(CHOOSER).length) return null;
    return visibleWindows(QUESTION).find(isDialog);
  });

// Starts a save dialog in the page; its answer is kept there for saveAnswer.
// (A script that waited for the answer would end at the page's script time
// limit, which the dialogs on a loaded machine can outlast.)
const startSave = (app, dir) =>
  app.executeScript(`window.__saveAnswer = null;
    window.__VANTOREL_SHELL__.dialog
      .save({
        title: ${JSON.stringify(CHOOSER)},
        defaultPath: ${JSON.stringify(join(dir, 'notes'))},
        filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }],
      })
      .then((path) => (window.__saveAnswer = { path }), (e) => (window.__saveAnswer = { error: String(e) }));`);
const saveAnswer = (app) => app.waitFor('window.__saveAnswer', { what: "the save dialog's answer" });

test('a completed name that exists is only chosen after the user agrees', async (t) => {
  const app = await launchApp();
  t.after(() => app.close());
  await app.waitFor(() => !!window.__VANTOREL_SHELL__);
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-save-'));
  const notes = join(dir, 'notes.md');
  // The chooser's name entry completes a name inline once the folder is read
  // (by the common beginning of the names it starts), and a name completed
  // to notes.md is asked about by the chooser itself. Two names that part
  // right after "notes" keep the entry at "notes" whenever Return comes, so
  // the name is completed by its extension, the case here.
  for (const other of ['notes a.md', 'notes_b.md']) writeFileSync(join(dir, other), '');

  // No file of the completed name: the extension is added without a question.
  await startSave(app, dir);
  await press(await chooser(), 'Return');
  assert.deepEqual(await saveAnswer(app), { path: notes });

  // notes.md exists: declining brings the chooser back, and cancelling it chooses nothing.
  writeFileSync(notes, 'keep');
  await startSave(app, dir);
  await press(await chooser(), 'Return');
  await press(await question(), 'Escape');
  const again = await chooser();
  assert.equal(await app.executeScript('return window.__saveAnswer'), null, 'declining the question ended the save');
  await press(again, 'Escape');
  assert.deepEqual(await saveAnswer(app), { path: null });

  // Agreeing chooses the completed name.
  await startSave(app, dir);
  await press(await chooser(), 'Return');
  await press(await question(), 'Tab', 'Return'); // from 取消 to 替换
  assert.deepEqual(await saveAnswer(app), { path: notes });
  assert.equal(readFileSync(notes, 'utf8'), 'keep', 'choosing the name leaves the file to the save');
});
