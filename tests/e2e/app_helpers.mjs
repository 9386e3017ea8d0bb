// Keyboard and element helpers of the window's end-to-end tests.
import assert from 'node:assert/strict';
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

// The WebDriver id of the first element matching the selector whose text is
// `text`, waiting up to 10 s for it to render (menus open on the next frame).
export async function byText(app, selector, text) {
  let ref = null;
  for (let i = 0; i < 200 && !ref; i++) {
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
