// The window carries the application icon (compiled in with the interface).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchApp } from './lib/app.mjs';

test('the main window shows the application icon', async (t) => {
  const app = await launchApp();
  t.after(() => app.close());
  await app.waitFor(() => !!window.__VANTOREL_SHELL__);
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'vantorel'], { encoding: 'utf8' })
    .split('\n')
    .filter(Boolean);
  // The icon property begins with the first image's width and height.
  const icons = ids.map((id) =>
    execFileSync('xprop', ['-id', id, '-f', '_NET_WM_ICON', '32c', ' = $0, $1\n', '_NET_WM_ICON'], { encoding: 'utf8' }),
  );
  assert.ok(
    icons.some((text) => /_NET_WM_ICON\(CARDINAL\) = 256, 256/.test(text)),
    `no window of the app carries the 256 x 256 icon: ${icons.join(' | ')}`,
  );
});
