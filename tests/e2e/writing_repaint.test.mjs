// What the screen shows after an edit beside an inline formula, in the real
// window with real keys: the pixels the X server shows (not a fresh snapshot
// of the page, which would paint everything anew) equal the pixels after
// the editor was made to paint again from scratch.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { byText, delay, press } from './app_helpers.mjs';
import { artifactsDir, launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const DOWN = '\uE015';
const RIGHT = '\uE014';
const BACKSPACE = '\uE003';
const GRAB = join(import.meta.dirname, 'lib', 'grab_screen.py');

// The pixels shown in a rectangle of the screen (raw RGB rows).
function grab([x, y, w, h]) {
  const out = execFileSync('/usr/bin/python3', [GRAB, x, y, w, h], { maxBuffer: 1 << 26, timeout: 20000 });
  return out.subarray(out.indexOf(10) + 1);
}

// The screen once painting has settled: two grabs in a row alike.
async function settledGrab(rect) {
  let last = grab(rect);
  for (const until = Date.now() + 20_000; Date.now() < until; ) {
    await delay(100);
    const next = grab(rect);
    if (next.equals(last)) return next;
    last = next;
  }
  throw new Error('the screen never settled');
}

// Saves raw RGB rows as a PNG beside the other artifacts, to look at.
function savePng(name, rgb, [, , w, h]) {
  const file = join(artifactsDir(), `${name}.png`);
  execFileSync('/usr/bin/python3', ['-c', `
import sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf, GLib
w, h = ${w}, ${h}
data = sys.stdin.buffer.read()
GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(data), GdkPixbuf.Colorspace.RGB, False, 8, w, h, w * 3).savev(sys.argv[1], 'png', [], [])
`, file], { input: rgb });
  return file;
}

const nextFrames = "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))";

describe('an inline formula after an edit before it', () => {
  let app;
  let dir;
  let origin;

  // [name, the paragraph's text, keys pressed at the start of the paragraph (after `skip` ArrowRight), text after]
  const CASES = [
    ['typing before the formula', '前文 $x^2+y_1=\\frac{a}{b}$ 后文', 0, 'ABCDEFGHIJ', 'ABCDEFGHIJ前文'],
    ['deleting before the formula', '前文前文前文 $\\sqrt{x^2+1}$ 后文', 6, BACKSPACE.repeat(4), '前文 '],
  ];

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-repaint-'));
    CASES.forEach(([, text], i) => writeFileSync(join(dir, `f${i}.md`), `${text}\n\n下一段\n`));
    app = await launchApp({ files: CASES.map((_, i) => join(dir, `f${i}.md`)) });
    await app.waitFor(`document.querySelectorAll('.tab-title').length > ${CASES.length}`, { what: 'every file in a tab' });
    // Where the page stands on the screen: a marker of a colour nothing
    // else has, found in a grab of the whole screen.
    await app.executeScript(
      "const d = document.createElement('div'); d.id = 'screen-marker'; d.style.cssText = 'position:fixed;left:100px;top:200px;width:12px;height:12px;background:#ff00fe;z-index:99999'; document.body.append(d);",
    );
    await app.waitFor(nextFrames);
    const screen = execFileSync('xdpyinfo', { encoding: 'utf8' }).match(/dimensions:\s+(\d+)x(\d+)/).slice(1).map(Number);
    for (const until = Date.now() + 20_000; !origin && Date.now() < until; ) {
      const px = grab([0, 0, ...screen]);
      for (let i = 0; i < px.length; i += 3) {
        if (px[i] === 255 && px[i + 1] === 0 && px[i + 2] === 254) {
          const at = i / 3;
          origin = [(at % screen[0]) - 100, Math.floor(at / screen[0]) - 200];
          break;
        }
      }
      if (!origin) await delay(100);
    }
    assert.ok(origin, 'the page found on the screen');
    await app.executeScript("document.getElementById('screen-marker').remove()");
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  CASES.forEach(([name, , skip, keys, startsWith], i) => {
    test(`${name}: it is drawn where it now stands`, async () => {
      await app.click(await byText(app, '.tab-title', `f${i}.md`));
      await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent === 'f${i}.md' && document.querySelector('${EDITOR} .math-inline .katex') !== null`);
      // A click just inside the paragraph's left edge puts the cursor at its start.
      const [x, y] = await app.executeScript(`const r = document.querySelector('${EDITOR} p').getBoundingClientRect(); return [Math.round(r.left) + 1, Math.round(r.top + r.height / 2)];`);
      await app.cmd('POST', '/actions', {
        actions: [
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [{ type: 'pointerMove', origin: 'viewport', x, y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
          },
        ],
      });
      await app.cmd('DELETE', '/actions');
      await app.waitFor(`getSelection().anchorOffset === 0 && document.querySelector('${EDITOR} p').contains(getSelection().anchorNode)`, { what: 'the cursor at the paragraph start' });
      if (skip) await press(app, [], [...RIGHT.repeat(skip)]);
      await press(app, [], [...keys]);
      await app
        .waitFor(`document.querySelector('${EDITOR} p').textContent.startsWith(${JSON.stringify(startsWith)})`, { what: 'the edit', timeoutMs: 20_000 })
        .catch(async (e) => {
          throw new Error(`${e.message}; the paragraph reads ${await app.executeScript(`return document.querySelector('${EDITOR} p').textContent`)}`);
        });
      // The cursor goes to the next paragraph, out of the compared picture.
      await press(app, [], [DOWN]);
      await app.waitFor(nextFrames);
      const rect = await app.executeScript(
        `const r = document.querySelector('${EDITOR} p').getBoundingClientRect();
         return [Math.round(r.left) + ${origin[0]}, Math.round(r.top) + ${origin[1]}, Math.round(r.width), Math.round(r.height)];`,
      );
      const shown = await settledGrab(rect);
      // Painted again from scratch: the editor hidden for a frame and shown.
      await app.executeScript(`document.querySelector('${EDITOR}').style.visibility = 'hidden'`);
      await app.waitFor(nextFrames);
      await app.executeScript(`document.querySelector('${EDITOR}').style.visibility = ''`);
      await app.waitFor(nextFrames);
      const fresh = await settledGrab(rect);
      if (!shown.equals(fresh)) {
        savePng(`repaint-${i}-shown`, shown, rect);
        savePng(`repaint-${i}-fresh`, fresh, rect);
      }
      // Ink (dark pixels) of one picture with no ink within a pixel of it in
      // the other: text drawn in a stale place. Glyph edges that a redraw
      // may shade a little differently at a fractional position stay within
      // a pixel and do not count.
      const [w, h] = [rect[2], rect[3]];
      const ink = (px, x, y) => x >= 0 && y >= 0 && x < w && y < h && px[(y * w + x) * 3] + px[(y * w + x) * 3 + 1] + px[(y * w + x) * 3 + 2] < 3 * 110;
      const near = (px, x, y) => [-1, 0, 1].some((dy) => [-1, 0, 1].some((dx) => ink(px, x + dx, y + dy)));
      const stray = [];
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          if ((ink(shown, x, y) && !near(fresh, x, y)) || (ink(fresh, x, y) && !near(shown, x, y))) stray.push([x, y]);
        }
      }
      assert.deepEqual(stray.slice(0, 8), [], `${stray.length} pixels of ink stand apart from a fresh painting (pictures in the artifacts)`);
    });
  });
});
