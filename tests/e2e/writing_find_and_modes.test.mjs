// Moving between the editors and finding text as a writer does, in the real
// window with real keys and pointer: the cursor keeps its character when the
// writer switches between the WYSIWYG and the source editor right after
// typing (also when printing from source mode), an automatic reload keeps
// the keyboard in the editor, and find shows and scrolls to its match.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, autosaveOff, byText, delay, launchWithFiles, menu, openTab as openTabOf, press } from './app_helpers.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const UP = '\uE013';
const inSource = "document.querySelector('.source-cm .cm-content') !== null";
const inRich = `document.querySelector('.source-cm') === null && document.querySelector('${EDITOR}') !== null`;

// Types the keys and clicks the element in one go (one WebDriver actions
// call), as a quick writer does: no report of the typing can come between.
async function typeThenClick(app, keys, element) {
  const keyActions = [...keys].flatMap((k) => [
    { type: 'keyDown', value: k },
    { type: 'keyUp', value: k },
  ]);
  const pointer = [
    ...keyActions.map(() => ({ type: 'pause', duration: 0 })),
    { type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element }, x: 0, y: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ];
  await app.cmd('POST', '/actions', {
    actions: [
      { type: 'key', id: 'keyboard', actions: keyActions },
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer },
    ],
  });
  await app.cmd('DELETE', '/actions');
}

// The source editor's caret: [its line's text, the caret's offset in the line].
const sourceCaret = `(() => {
  const s = getSelection();
  if (!s.focusNode) return null;
  const line = (s.focusNode.nodeType === 1 ? s.focusNode : s.focusNode.parentElement).closest('.cm-line');
  if (!line) return null;
  const r = document.createRange();
  r.setStart(line, 0);
  r.setEnd(s.focusNode, s.focusOffset);
  return [line.textContent, r.toString().length];
})()`;

// The WYSIWYG caret: [its block's text, the caret's offset in it], while the editor has the focus.
const richCaret = `(() => {
  const root = document.querySelector('${EDITOR}');
  if (!root || !root.contains(document.activeElement) && document.activeElement !== root) return null;
  const s = getSelection();
  if (!s.focusNode || !root.contains(s.focusNode)) return null;
  const block = (s.focusNode.nodeType === 1 ? s.focusNode : s.focusNode.parentElement).closest('p, h1, h2, h3, li');
  if (!block) return null;
  const r = document.createRange();
  r.setStart(block, 0);
  r.setEnd(s.focusNode, s.focusOffset);
  const strip = (el) => { const c = el.cloneNode(true); c.querySelectorAll('.md-marker').forEach((m) => m.remove()); return c.textContent; };
  const before = r.cloneContents();
  before.querySelectorAll('.md-marker').forEach((m) => m.remove());
  return [strip(block), before.textContent.length];
})()`;

// Puts the WYSIWYG caret at the end of the block whose text is `text`.
async function clickEndOf(app, text) {
  const el = await app.executeScript(
    `return [...document.querySelectorAll('${EDITOR} p, ${EDITOR} h1, ${EDITOR} h2')].find((e) => e.textContent === arguments[0]) || null`,
    [text],
  );
  assert.ok(el, `no block reading ${text}`);
  await app.click(el[ELEMENT]);
  await press(app, [], [END]);
}

describe('the cursor between the two editors', () => {
  let app;
  let dir;
  const file = (name) => join(dir, name);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-modes-'));
    writeFileSync(file('modes.md'), '# 标题\n\n第一段文字\n\n第二段文字\n\n第三段\n');
    app = await launchWithFiles([file('modes.md')], { env: { VANTOREL_PRINT_TO_FILE: file('printed.pdf') } });
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'modes.md'");
    await app.waitFor(inRich, { what: 'the document in the editor' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('typed in a paragraph and switched to source at once: the source cursor is after the typed text', async () => {
    await clickEndOf(app, '第二段文字');
    await typeThenClick(app, 'abc', await app.find('.source-toggle'));
    await app.waitFor(inSource, { what: 'the source editor' });
    await app.waitFor("document.activeElement?.closest('.source-cm') != null", { what: 'the source editor to take the focus' });
    assert.deepEqual(await app.executeScript(`return ${sourceCaret}`), ['第二段文字abc', 8]);
  });

  test('typed in source mode and switched back at once: the editor has the focus on the same character', async () => {
    // The source cursor is after "第二段文字abc"; two more characters, then back.
    await typeThenClick(app, 'de', await app.find('.source-toggle'));
    await app.waitFor(inRich, { what: 'the WYSIWYG editor again' });
    await app.waitFor(`${richCaret} !== null`, { what: 'the WYSIWYG editor to take the focus' });
    assert.deepEqual(await app.executeScript(`return ${richCaret}`), ['第二段文字abcde', 10]);
    // The status bar follows the cursor in a frame of its own.
    await app.waitFor("document.querySelector('.statusbar')?.textContent.includes('行：3，列：11') === true", {
      what: 'the status bar to show the line and column of the cursor',
    });
    // The keys go on into the document.
    await press(app, [], ['f']);
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} p')].some((p) => p.textContent === '第二段文字abcdef')`);
  });

  test('printing from source mode brings the cursor back to the same character', async () => {
    await app.click(await app.find('.source-toggle'));
    await app.waitFor(inSource, { what: 'the source editor' });
    // The source cursor at the end of the last line of text (the file ends with a line break).
    await press(app, [CTRL], [END]);
    await press(app, [], [UP, END, 'g']);
    await menu(app, '文件', '打印 / 导出 PDF…');
    await app.waitFor(inRich, { what: 'the WYSIWYG editor for printing' });
    await app.waitFor(`${richCaret} !== null`, { what: 'the WYSIWYG editor to take the focus' });
    assert.deepEqual(await app.executeScript(`return ${richCaret}`), ['第三段g', 4]);
  });
});

describe('an automatic reload keeps the keyboard in the editor', () => {
  let app;
  let dir;
  let path;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-reload-'));
    path = join(dir, 'watched.md');
    writeFileSync(path, '# 记录\n\n第一行\n\n第二行\n\n第三行\n');
    app = await launchWithFiles([path]);
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'watched.md'");
    await app.waitFor(inRich, { what: 'the document in the editor' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // Each round: the cursor at the end of the third block, the file changed
  // outside (its first line), the tab reloaded; the editor keeps the focus on
  // that line and takes the next key.
  let second = '第二行';
  for (const round of [1, 2, 3]) {
    test(`reload ${round}: the focus and the cursor's line stay`, async () => {
      await clickEndOf(app, second);
      await app.waitFor(`${richCaret} !== null`, { what: 'the editor to have the focus' });
      writeFileSync(path, `# 记录\n\n第一行 v${round}\n\n${second}\n\n第三行\n`);
      await app.waitFor(
        `[...document.querySelectorAll('${EDITOR} p')].some((p) => p.textContent === '第一行 v${round}')`,
        { what: 'the reloaded text' },
      );
      await app.waitFor(`${richCaret} !== null`, { what: 'the reloaded editor to keep the focus' });
      assert.deepEqual(await app.executeScript(`return ${richCaret}`), [second, second.length], 'the cursor stays where it was');
      await press(app, [], [String(round)]);
      second += String(round);
      await app.waitFor(`[...document.querySelectorAll('${EDITOR} p')].some((p) => p.textContent === '${second}')`, {
        what: 'the typed key in the document',
      });
      // Saved, so that the next round's outside change reloads a clean tab.
      await press(app, [CTRL], ['s']);
      await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the save' });
      assert.equal(readFileSync(path, 'utf8'), `# 记录\n\n第一行 v${round}\n\n${second}\n\n第三行\n`);
    });
  }
});

describe('find shows its match in the WYSIWYG editor', () => {
  let app;
  let dir;
  const count = "document.querySelector('.findbar .find-count')?.textContent";
  // The drawn mark of the current match in the active editor: its text, and
  // whether it stands inside the visible part of the pane. It is a range of
  // the page's highlight, or elements of a decoration where the page has none.
  const shown = `(() => {
    const editor = document.querySelector('${EDITOR}');
    const h = globalThis.CSS?.highlights ? CSS.highlights.get('find-current') : null;
    const marks = globalThis.CSS?.highlights
      ? [...(h ?? [])].filter((r) => editor?.contains(r.commonAncestorContainer))
      : [...document.querySelectorAll('${EDITOR} .find-current')];
    if (!marks.length) return null;
    const port = document.querySelector('.tab-pane.active').getBoundingClientRect();
    const r = marks[0].getBoundingClientRect();
    const text = marks.map((m) => (m instanceof Range ? m.toString() : m.textContent)).join('');
    return { text, inView: r.height > 0 && r.top >= port.top && r.bottom <= port.bottom };
  })()`;

  const FILES = {
    'short.md': '# 查找\n\n第一段 apple 在这里。\n\n第二段 banana。\n',
    'long.md': Array.from({ length: 1500 }, (_, i) => `## 第 ${i} 节\n\n段落 ${i}：${'正文文字'.repeat(40)}\n`).join('\n') + '\n最后的 zebrafinch 在这里。\n',
    'formula.md': '质能 $E=mc^2$ 与 $\\alpha + \\beta$ 公式。\n',
    'touching.md': '甲乙 $cd$ 丙丁\n',
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-find-'));
    for (const [name, text] of Object.entries(FILES)) writeFileSync(join(dir, name), text);
    app = await launchWithFiles(Object.keys(FILES).map((n) => join(dir, n)));
    // A replacement must leave its tab dirty for the writer's own save: an
    // autosave on a slow machine could save it before the test looks.
    await autosaveOff(app);
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const openTab = (name) => openTabOf(app, name);
  const search = async (query) => {
    await press(app, [CTRL], ['f']);
    await app.waitFor("document.activeElement?.matches('.findbar .find-input') === true", { what: 'the find field' });
    await press(app, [CTRL], ['a']);
    await app.sendKeys(await app.find('.findbar .find-input'), query);
  };

  const CASES = [
    ['a word in a short document', 'short.md', 'banana', 'banana'],
    ['a word at the end of a long document, far from the view', 'long.md', 'zebrafinch', 'zebrafinch'],
  ];
  for (const [name, file, query, text] of CASES) {
    test(name, async () => {
      await openTab(file);
      await search(query);
      await app.waitFor(`${count} === '1 / 1'`, { what: 'one match' });
      // Keys typed slowly search a shorter query first, which also matches once: wait for the whole one.
      await app.waitFor(`(${shown})?.inView === true && (${shown}).text === ${JSON.stringify(text)}`, {
        what: 'the match drawn and scrolled into view',
      });
      assert.equal(await app.executeScript("return document.activeElement?.matches('.findbar .find-input')"), true, 'the find field keeps the keyboard');
      await app.screenshot(`find-${file.replace('.md', '')}`);
      await press(app, [], ['\uE00C']);
      await app.waitFor(`(${shown}) === null`, { what: 'the mark to go with the find bar' });
    });
  }

  test('after an edit far down, a search from the top finds the typed word, drawn and scrolled to', async () => {
    await openTab('long.md');
    // The last paragraph, in view since the search before ended there.
    const last = `[...document.querySelectorAll('${EDITOR} p')].find((p) => p.textContent.startsWith('最后的'))`;
    await app.waitFor(`${last} != null`, { what: 'the last paragraph drawn' });
    await app.click(Object.values(await app.executeScript(`return ${last}`))[0]);
    await press(app, [], [END]);
    await press(app, [], ' kingfisher');
    await app.waitFor(`${last}?.textContent.endsWith(' kingfisher')`, { what: 'the typed word' });
    // Back to the top, far from the edited paragraph.
    const scroller = `document.querySelector('${EDITOR}').closest('.editor-scroll')`;
    await app.executeScript(`${scroller}.scrollTop = 0`);
    await app.waitFor(`${scroller}.scrollTop === 0 && document.querySelector('${EDITOR} h2')?.textContent === '第 0 节'`, { what: 'the top of the document' });
    await search('kingfisher');
    await app.waitFor(`${count} === '1 / 1'`, { what: 'the typed word found' });
    await app.waitFor(`(${shown})?.inView === true && (${shown}).text === 'kingfisher'`, { what: 'the match drawn and scrolled into view' });
    await press(app, [], ['\uE00C']);
    await app.waitFor(`(${shown}) === null`, { what: 'the mark to go with the find bar' });
  });

  test('text that touches a formula and the formula stay apart', async () => {
    await openTab('touching.md');
    // Each count differs from the one before, so that no case passes on the last one's count.
    const CASES = [
      ['乙 c', '无结果'],
      ['cd', '1 / 1'],
      ['d 丙', '无结果'],
      ['乙 ', '1 / 1'],
    ];
    for (const [query, want] of CASES) {
      await search(query);
      await app.waitFor(`${count} === '${want}'`, { what: `${want} for ${JSON.stringify(query)}` });
    }
    await press(app, [], ['\uE00C']);
    await app.waitFor("document.querySelector('.findbar') === null");
  });

  test('text inside an inline formula is found, shown and replaced in the formula', async () => {
    await openTab('formula.md');
    await search('beta');
    await app.waitFor(`${count} === '1 / 1'`, { what: 'the match in the formula' });
    await app.waitFor(`(${shown}) !== null`, { what: 'the formula marked' });
    await press(app, [CTRL], ['h']);
    const [, replacement] = await app.executeScript("return [...document.querySelectorAll('.findbar .find-input')]");
    await app.sendKeys(Object.values(replacement)[0], 'gamma');
    await app.click(await byText(app, '.findbar .find-action', '替换'));
    await app.waitFor(`document.querySelectorAll('${EDITOR} .math-inline')[1]?.dataset.value === '\\\\alpha + \\\\gamma'`, {
      what: 'the formula with the replacement',
    });
    await press(app, [], ['\uE00C']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null");
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the save' });
    assert.equal(readFileSync(join(dir, 'formula.md'), 'utf8'), '质能 $E=mc^2$ 与 $\\alpha + \\gamma$ 公式。\n');
  });
});
