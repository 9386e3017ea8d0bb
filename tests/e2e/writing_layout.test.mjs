// How a writer's document is laid out and left, in the real window with real
// keys and pointer: sized images (a percentage is of the paragraph, the
// resize handle on the picture's corner), an outline longer than its panel,
// the way out of a code block or table that ends the document, and code in a
// monospace face everywhere it is shown.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, byText, chooseInSaveDialog, menu, press, solidPng } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const ENTER = '\uE007';
const DOWN = '\uE015';

async function showTab(app, name) {
  await app.click(await byText(app, '.tab-title', name));
  await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent === '${name}' && document.querySelector('${EDITOR}') !== null`);
}

async function save(app) {
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the edit to mark the tab' });
  await press(app, [CTRL], ['s']);
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the save' });
}

describe('sized images', () => {
  let app;
  let dir;
  // [name, image's own size, how the document writes it, drawn width: 'para' (a fraction of the paragraph) or px]
  const CASES = [
    ['half of the paragraph', [400, 60], '<img src="wide.png" alt="half" width="50%">', { para: 0.5 }],
    ['the whole paragraph', [400, 60], '<img src="wide.png" alt="whole" width="100%">', { para: 1 }],
    ['a quarter, of a small picture', [100, 60], '<img src="small.png" alt="quarter" width="25%">', { para: 0.25 }],
    ['pixels', [400, 60], '<img src="wide.png" alt="pixels" width="120">', { px: 120 }],
    ['a picture wider than the paragraph', [3000, 60], '![huge](huge.png)', { para: 1 }],
  ];

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-layout-img-'));
    writeFileSync(join(dir, 'wide.png'), solidPng(400, 60, [200, 30, 30]));
    writeFileSync(join(dir, 'small.png'), solidPng(100, 60, [30, 160, 30]));
    writeFileSync(join(dir, 'huge.png'), solidPng(3000, 60, [30, 30, 200]));
    writeFileSync(join(dir, 'images.md'), CASES.map(([name, , md]) => `${name}\n\n${md}\n`).join('\n'));
    app = await launchApp({ files: [join(dir, 'images.md')] });
    await showTab(app, 'images.md');
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} .img-wrap img')].filter((i) => i.complete && i.naturalWidth > 1).length === ${CASES.length}`, {
      what: 'every picture drawn from its file',
    });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The picture's box, its paragraph's content width and the handle's box.
  const measure = (alt) =>
    app.executeScript(
      `const img = document.querySelector(${JSON.stringify(`${EDITOR} img[alt="${alt}"]`)});
       const wrap = img.closest('.img-wrap');
       const p = wrap.parentElement;
       const cs = getComputedStyle(p);
       const r = img.getBoundingClientRect();
       const h = wrap.querySelector('.img-resize-handle').getBoundingClientRect();
       return { w: r.width, right: r.right, bottom: r.bottom, para: p.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
                hx: (h.left + h.right) / 2, hy: (h.top + h.bottom) / 2, hw: h.width, selected: wrap.classList.contains('ProseMirror-selectednode') };`,
    );

  for (const [name, , md, want] of CASES) {
    test(`${name}: drawn at its width, the handle on its corner`, async () => {
      const alt = /alt="([^"]+)"|!\[([^\]]+)\]/.exec(md).slice(1).find(Boolean);
      const img = await app.find(`${EDITOR} img[alt="${alt}"]`);
      await app.click(img);
      await app.waitFor(`document.querySelector(${JSON.stringify(`${EDITOR} img[alt="${alt}"]`)}).closest('.img-wrap').classList.contains('ProseMirror-selectednode')`, {
        what: 'the picture selected by the click',
      });
      const m = await measure(alt);
      const expected = want.para ? want.para * m.para : want.px;
      assert.ok(Math.abs(m.w - expected) <= 1.5, `drawn ${m.w} px, expected ${expected} px (paragraph ${m.para} px)`);
      assert.ok(m.hw > 0, 'the handle shows on the selected picture');
      assert.ok(Math.abs(m.hx - m.right) <= 2 && Math.abs(m.hy - m.bottom) <= 2, `handle at ${m.hx},${m.hy}, corner at ${m.right},${m.bottom}`);
    });
  }

  test('dragging the handle of a 50 % picture starts from its drawn width and stores pixels', async () => {
    const alt = 'half';
    await app.click(await app.find(`${EDITOR} img[alt="${alt}"]`));
    await app.waitFor(`document.querySelector('${EDITOR} img[alt="${alt}"]').closest('.img-wrap').classList.contains('ProseMirror-selectednode')`);
    const before = await measure(alt);
    const handle = await app.find(`${EDITOR} .img-wrap.ProseMirror-selectednode .img-resize-handle`);
    const origin = { [ELEMENT]: handle };
    await app.cmd('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin, x: 0, y: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', origin: 'pointer', x: -40, y: 0, duration: 100 },
            { type: 'pointerMove', origin: 'pointer', x: -40, y: 0, duration: 100 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await app.cmd('DELETE', '/actions');
    const stored = Math.round(before.w - 80);
    await app.waitFor(`Math.abs(document.querySelector('${EDITOR} img[alt="${alt}"]').getBoundingClientRect().width - ${stored}) <= 2`, {
      what: `the picture drawn ${stored} px wide`,
    });
    await save(app);
    const saved = readFileSync(join(dir, 'images.md'), 'utf8');
    const width = /<img src="wide.png" alt="half" width="(\d+)"/.exec(saved);
    assert.ok(width, saved);
    assert.ok(Math.abs(Number(width[1]) - stored) <= 2, `stored ${width[1]}, dragged to ${stored}`);
    await app.screenshot('layout-sized-images');
  });
});

describe('an outline longer than its panel', () => {
  let app;
  let dir;
  const COUNTS = [40, 1259];

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-layout-outline-'));
    for (const n of COUNTS) {
      const lines = [];
      for (let i = 1; i <= n; i++) lines.push(`${i % 5 === 1 ? '#' : '##'} 标题 ${i}`, '', `正文 ${i}`, '');
      writeFileSync(join(dir, `h${n}.md`), lines.join('\n'));
    }
    app = await launchApp({ files: COUNTS.map((n) => join(dir, `h${n}.md`)) });
    await app.waitFor(`document.querySelectorAll('.tab-title').length > ${COUNTS.length}`, { what: 'every file in a tab' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  for (const n of COUNTS) {
    test(`${n} headings: the rows keep their height and the list scrolls`, async () => {
      await showTab(app, `h${n}.md`);
      if (!(await app.executeScript("return document.querySelector('.sidebar-tabs button.active')?.textContent === '大纲'"))) {
        await app.click(await byText(app, '.sidebar-tabs button', '大纲'));
      }
      // The list stands for every heading: the rows it draws and the spacers for the others.
      await app.waitFor(
        `(() => { const l = document.querySelector('.outline'); const row = l?.querySelector('.outline-item'); if (!row) return false;
          const h = [...l.children].reduce((a, e) => a + e.getBoundingClientRect().height, 0);
          return Math.abs(h - ${n} * row.getBoundingClientRect().height) < 1; })()`,
        { what: `an outline list of ${n} rows` },
      );
      const rows = await app.executeScript(`
        const list = document.querySelector('.outline');
        const heights = [...list.querySelectorAll('.outline-item')].map((r) => r.getBoundingClientRect().height);
        return { min: Math.min(...heights), max: Math.max(...heights), scrollHeight: list.scrollHeight, clientHeight: list.clientHeight };`);
      assert.ok(rows.min >= 20, `a row is ${rows.min} px high`);
      assert.equal(rows.min, rows.max);
      assert.ok(rows.scrollHeight > rows.clientHeight, 'the list overflows its panel');
      // The last heading can be reached: scrolled to by the wheel, then clicked.
      // The page scrolls on its own thread from what it last painted: a wheel
      // that comes before the grown list was painted finds it at its old end
      // and is lost. A writer wheels what they see, so wait for a painted frame.
      await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
      await app.cmd('POST', '/actions', {
        actions: [
          {
            type: 'wheel',
            id: 'wheel',
            actions: [{ type: 'scroll', origin: { [ELEMENT]: await app.find('.outline') }, x: 0, y: 0, deltaX: 0, deltaY: rows.scrollHeight }],
          },
        ],
      });
      await app.cmd('DELETE', '/actions');
      await app.waitFor(`(() => { const l = document.querySelector('.outline'); return l.scrollTop + l.clientHeight >= l.scrollHeight - 1; })()`, {
        what: 'the outline scrolled to its end',
      });
      const lastRow = `[...document.querySelectorAll('.outline .outline-item')].find((e) => e.textContent === '标题 ${n}')`;
      await app.waitFor(`${lastRow} !== undefined`, { what: 'the last heading drawn in the outline' });
      await app.click((await app.executeScript(`return ${lastRow};`))[ELEMENT]);
      await app.waitFor(`(() => { const h = [...document.querySelectorAll('${EDITOR} h2')].find((e) => e.textContent === '标题 ${n}'); if (!h) return false;
        const r = h.getBoundingClientRect(); const s = document.querySelector('.editor-scroll.tab-pane.active').getBoundingClientRect();
        return r.top >= s.top - 1 && r.bottom <= s.bottom + 1; })()`, { what: 'the last heading shown in the editor' });
      if (n === COUNTS[0]) await app.screenshot('layout-outline-40');
    });
  }
});

describe('leaving a code block or table that ends the document', () => {
  let app;
  let dir;
  // [name, file, keys after the cursor was put at the document's end, the file saved after typing "after"]
  const CASES = [
    ['ArrowDown on the last line of a code block', '前文\n\n```js\nlet a = 1;\nlet b = 2;\n```\n', [DOWN], '前文\n\n```js\nlet a = 1;\nlet b = 2;\n```\n\nafter\n'],
    ['ArrowDown in the last row of a table', '| 名 | 值 |\n| - | - |\n| a | 1 |\n| b | 2 |\n', [DOWN], '| 名 | 值 |\n| - | - |\n| a | 1 |\n| b | 2 |\n\nafter\n'],
    ['Enter on an empty last line of a code block', '```\nx = 1\n```\n', [ENTER, ENTER], '```\nx = 1\n```\n\nafter\n'],
  ];

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-layout-leave-'));
    CASES.forEach(([, md], i) => writeFileSync(join(dir, `leave${i}.md`), md));
    app = await launchApp({ files: CASES.map((_, i) => join(dir, `leave${i}.md`)) });
    await app.waitFor(`document.querySelectorAll('.tab-title').length > ${CASES.length}`, { what: 'every file in a tab' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  CASES.forEach(([name, , keys, saved], i) => {
    test(name, async () => {
      await showTab(app, `leave${i}.md`);
      await app.click(await app.find(`${EDITOR} > :last-child`));
      await press(app, [CTRL], [END]);
      await press(app, [], keys);
      await app.waitFor(`(() => { const s = getSelection(); const el = s.anchorNode?.nodeType === 1 ? s.anchorNode : s.anchorNode?.parentElement;
        return el?.closest('${EDITOR} > p') !== null && el?.closest('${EDITOR} > p') === document.querySelector('${EDITOR}').lastElementChild; })()`, {
        what: 'the cursor in a paragraph below the block',
      });
      await app.sendKeys(await app.find(EDITOR), 'after');
      await save(app);
      assert.equal(readFileSync(join(dir, `leave${i}.md`), 'utf8'), saved);
    });
  });
});

describe('code in a monospace face', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-layout-mono-'));
    mkdirSync(join(dir, 'out'));
    writeFileSync(join(dir, 'code.md'), '正文 `iiii` 与代码：\n\n```\niiii\nMMMM\n```\n');
    app = await launchApp({ files: [join(dir, 'code.md')] });
    await showTab(app, 'code.md');
    await app.keepNotices();
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // "iiii" and "MMMM" in the font an element is drawn with: equal in a monospace face.
  const widthsIn = (frameExpr, css) =>
    app.executeScript(
      `const doc = ${frameExpr};
       const el = doc.querySelector(${JSON.stringify(css)});
       if (!el) return null;
       const cs = doc.defaultView.getComputedStyle(el);
       const probe = (text) => { const s = doc.createElement('span'); s.style.font = cs.font; s.style.fontFamily = cs.fontFamily;
         s.style.whiteSpace = 'pre'; s.style.position = 'absolute'; s.textContent = text; doc.body.append(s);
         const w = s.getBoundingClientRect().width; s.remove(); return w; };
       return { family: cs.fontFamily, i: probe('iiii'), m: probe('MMMM') };`,
    );
  const assertMono = (w, where) => {
    assert.ok(w, `${where} found`);
    assert.ok(w.i > 0 && Math.abs(w.i - w.m) < 0.5, `${where} (${w.family}): iiii ${w.i} px, MMMM ${w.m} px`);
  };

  test('in the editor: code blocks and inline code', async () => {
    for (const css of [`${EDITOR} pre code`, `${EDITOR} p code`]) assertMono(await widthsIn('document', css), css);
  });

  test('in the source editor', async () => {
    await app.click(await app.find('.source-toggle'));
    await app.waitFor("document.querySelector('.cm-content') !== null", { what: 'the source editor' });
    assertMono(await widthsIn('document', '.cm-content'), 'the source editor');
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(`document.querySelector('${EDITOR}') !== null`);
  });

  test('in the exported page', async () => {
    await menu(app, '文件', '导出…');
    await app.click(await byText(app, '.export-dialog button', '导出 HTML（图片内嵌，单文件）'));
    const out = join(dir, 'out', 'code.html');
    await chooseInSaveDialog(out);
    await app.waitForNotice(/已导出 HTML/, { what: 'the export' });
    const page = readFileSync(out, 'utf8');
    await app.executeScript(
      `const f = document.createElement('iframe'); f.id = 'mono-probe'; f.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px;visibility:hidden';
       f.srcdoc = arguments[0]; document.body.append(f);`,
      [page],
    );
    await app.waitFor("document.getElementById('mono-probe').contentDocument?.querySelector('pre code') != null", { what: 'the exported page loaded' });
    const frame = "document.getElementById('mono-probe').contentDocument";
    for (const css of ['pre code', 'p code']) assertMono(await widthsIn(frame, css), `exported ${css}`);
    await app.executeScript("document.getElementById('mono-probe').remove()");
  });
});
