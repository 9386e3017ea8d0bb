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
import { launchApp } from './lib/app.mjs';

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

function visibleWindows(name) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', name], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

async function waitForWindow(name, present = true) {
  for (let i = 0; i < 200; i++) {
    const found = visibleWindows(name);
    if (present ? found.length : !found.length) return found;
    await delay(100);
  }
  throw new Error(`window "${name}" ${present ? 'never appeared' : 'never went away'}`);
}

function key(win, ...keys) {
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--window', win, ...keys]);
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
  let [chooser] = await waitForWindow('另存为测试');
  key(chooser, 'Return');
  assert.equal(await pending, join(dir, 'notes.md'));

  // notes.md exists: declining brings the chooser back, and cancelling it chooses nothing.
  writeFileSync(join(dir, 'notes.md'), 'keep');
  pending = app.executeAsync(saveScript(dir));
  [chooser] = await waitForWindow('另存为测试');
  key(chooser, 'Return');
  await waitForWindow('另存为测试', false);
  const [question] = await waitForWindow('^$|vantorel');
  await delay(300);
  execFileSync('xdotool', ['key', 'Escape']);  // the question's default answer is 取消
  [chooser] = await waitForWindow('另存为测试');
  key(chooser, 'Escape');
  assert.equal(await pending, null);
  assert.ok(question);

  // Agreeing chooses the completed name.
  pending = app.executeAsync(saveScript(dir));
  [chooser] = await waitForWindow('另存为测试');
  key(chooser, 'Return');
  await waitForWindow('另存为测试', false);
  await delay(300);
  execFileSync('xdotool', ['key', 'Tab', 'Return']);  // from 取消 to 替换
  assert.equal(await pending, join(dir, 'notes.md'));
  assert.ok(existsSync(join(dir, 'notes.md')));
});
