// The WYSIWYG editor in the real window, driven by real key events: formulas
// drawn once in KaTeX's fonts at the text's width; blocks inserted from the
// menu, by Markdown shortcuts or with Ctrl+T leave the cursor where typing
// goes on; a new task item starts open; text typed at a link's end stays out
// of the link. Each case is checked in the page and in the file saved to disk.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, END, byText, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const ENTER = '\uE007';
const HOME = '\uE011';
const UP = '\uE013';
const DELETE = '\uE017';

const LONG_SUM = Array.from({ length: 120 }, (_, i) => `x_{${i}}`).join(' + ');
const FILES = {
  'math.md': `# 公式\n\n质能 $E=mc^2$ 方程。\n\n$$\n\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n$$\n\n$$\n${LONG_SUM}\n$$\n`,
  'blocks.md': '第一行\n',
  'rules.md': '开头\n',
  'tasks.md': '- [x] done\n- [x] second\n',
  'links.md': '见 [the site](https://example.com)\n\nhttps://bare.example.com/path\n',
  'table.md': '表格前\n',
};

describe('blocks, tasks and links in the real window', () => {
  let app;
  let dir;
  const path = (name) => join(dir, name);

  const openTab = async (name) => {
    await app.click(await byText(app, '.tab-title', name));
    await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent === '${name}'`);
    await app.waitFor(`document.querySelector('${EDITOR}') !== null`);
  };
  // Clicks the element, then End: the cursor at the end of its line.
  const endOf = async (selector) => {
    await app.click(await app.find(`${EDITOR} ${selector}`));
    await press(app, [], [END]);
  };
  const type = (text) => press(app, [], [...text]);
  const save = async (name) => {
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: `${name} to turn dirty` });
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: `${name} to be saved` });
    return readFileSync(path(name), 'utf8');
  };
  const blocks = () =>
    app.executeScript(`return [...document.querySelector('${EDITOR}').children].map((e) =>
      e.classList.contains('math-block') ? 'math:' + e.dataset.value : e.tagName.toLowerCase() + ':' + e.textContent)`);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-blocks-'));
    for (const [name, text] of Object.entries(FILES)) writeFileSync(path(name), text);
    app = await launchApp({ files: Object.keys(FILES).map(path) });
    await app.waitFor("document.querySelectorAll('.tab-title').length > " + Object.keys(FILES).length, {
      what: 'every file in a tab',
    });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('a formula shows once, in KaTeX fonts, and the editing area keeps the text width', async () => {
    await openTab('math.md');
    await app.waitFor(`document.querySelectorAll('${EDITOR} .katex').length === 3`);
    await app.executeAsync('return document.fonts.ready.then(() => undefined)');
    const look = await app.executeScript(`
      const root = document.querySelector('${EDITOR}');
      const scroll = root.closest('.editor-scroll') || root.parentElement;
      const inline = root.querySelector('.math-inline .katex');
      const mathml = [...root.querySelectorAll('.katex-mathml')].map((e) => e.getBoundingClientRect());
      const html = root.querySelector('.math-block .katex-html').getBoundingClientRect();
      return {
        rootWidth: root.getBoundingClientRect().width,
        rootScroll: root.scrollWidth, rootClient: root.clientWidth,
        areaScroll: scroll.scrollWidth, areaClient: scroll.clientWidth,
        blockWidths: [...root.querySelectorAll('.math-block')].map((e) => e.getBoundingClientRect().width),
        mathmlMax: Math.max(...mathml.map((r) => Math.max(r.width, r.height))),
        htmlHeight: html.height,
        font: getComputedStyle(inline).fontFamily,
        katexFaces: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'KaTeX_Main' && f.status === 'loaded').length,
        inlineHtmlWidth: root.querySelector('.math-inline .katex-html').getBoundingClientRect().width,
      };`);
    // The MathML copy is there for assistive technology only: clipped to nothing.
    assert.ok(look.mathmlMax <= 1, `the MathML copy is drawn (${look.mathmlMax} px)`);
    assert.ok(look.inlineHtmlWidth > 10 && look.htmlHeight > 10, 'the formulas are drawn');
    assert.match(look.font, /KaTeX_Main/);
    assert.ok(look.katexFaces > 0, 'a KaTeX font face was loaded from the page');
    // The long formula scrolls inside its own block; nothing widens the editing area.
    assert.ok(look.areaScroll <= look.areaClient + 1, `the editing area scrolls sideways: ${look.areaScroll} > ${look.areaClient}`);
    assert.ok(look.rootScroll <= look.rootClient + 1, `the document is wider than its column: ${look.rootScroll}`);
    for (const w of look.blockWidths) assert.ok(w <= look.rootWidth + 1, `a formula block is ${w} px wide in a ${look.rootWidth} px column`);
    await app.screenshot('editor-formulas');
  });

  test('a formula block from the menu or typed as $$ leaves the cursor below it', async () => {
    await openTab('blocks.md');
    await endOf('p');
    await app.click(await byText(app, '.menu-title', '段落'));
    await app.click(await byText(app, '.menu-label', '数学公式块'));
    await app.waitFor(`document.querySelector('${EDITOR} .math-block') !== null`);
    await type('after');
    await app.waitFor(`[...document.querySelectorAll('${EDITOR} p')].some((p) => p.textContent === 'after')`);

    // "$$" and Enter on a new line: an empty formula that stays, with a placeholder;
    // its source field takes the keys at once, and Enter leaves it empty
    await press(app, [], [ENTER, '$', '$', ENTER]);
    await app.waitFor(`document.activeElement?.matches('${EDITOR} .math-source') === true`, { what: 'the new formula\'s source field' });
    await press(app, [], [ENTER]);
    await type('next');
    assert.deepEqual(await blocks(), ['p:第一行', 'math:E = mc^2', 'p:after', 'math:', 'p:next']);
    const empty = await app.executeScript(`
      const el = document.querySelectorAll('${EDITOR} .math-block')[1];
      const r = el.getBoundingClientRect();
      return { width: r.width, height: r.height, text: el.textContent };`);
    assert.ok(empty.height >= 16 && empty.width >= 40, `the empty formula is not visible: ${JSON.stringify(empty)}`);
    assert.notEqual(empty.text.trim(), '');
    // A click on the placeholder opens its source; Escape leaves the formula
    // selected (Delete then removes only it).
    await app.click((await app.executeScript(`return document.querySelectorAll('${EDITOR} .math-block')[1]`))[ELEMENT]);
    await app.waitFor(`document.activeElement?.matches('${EDITOR} .math-source') === true`, { what: 'the clicked formula\'s source field' });
    await press(app, [], ['\uE00C']);
    await app.waitFor(`document.querySelectorAll('${EDITOR} .math-block')[1]?.classList.contains('ProseMirror-selectednode')`, {
      what: 'the clicked placeholder to select its formula',
    });
    await app.screenshot('editor-inserted-formulas');
    assert.equal(
      await save('blocks.md'),
      '第一行\n\n$$\nE = mc^2\n$$\n\nafter\n\n$$\n$$\n\nnext\n',
    );
    await press(app, [], [DELETE]);
    await app.waitFor(`document.querySelectorAll('${EDITOR} .math-block').length === 1`, { what: 'Delete to remove the empty formula' });
    assert.deepEqual(await blocks(), ['p:第一行', 'math:E = mc^2', 'p:after', 'p:next']);
  });

  test('a rule typed as ***, ___ or ---, or from the menu, leaves the cursor in a line below it', async () => {
    await openTab('rules.md');
    await endOf('p');
    const cases = [
      ['***', [ENTER], 'a'],
      ['___', [ENTER], 'b'],
      ['---', [], 'c'],
    ];
    for (const [marker, keys, text] of cases) {
      await press(app, [], [ENTER, ...marker, ...keys]);
      await type(text);
    }
    await app.click(await byText(app, '.menu-title', '段落'));
    await app.click(await byText(app, '.menu-label', '水平分割线'));
    await type('d');
    assert.deepEqual(await blocks(), ['p:开头', 'hr:', 'p:a', 'hr:', 'p:b', 'hr:', 'p:c', 'hr:', 'p:d']);
    assert.equal(await save('rules.md'), '开头\n\n***\n\na\n\n***\n\nb\n\n***\n\nc\n\n***\n\nd\n');
  });

  test('a new task item starts open; Enter before a done item keeps it done', async () => {
    await openTab('tasks.md');
    await endOf('li:first-child p');
    await press(app, [], [ENTER]);
    await type('new task');
    // Enter at the start of "second": the empty item above is open, "second" stays done
    await app.click(await app.find(`${EDITOR} li:last-child p`));
    await press(app, [], [HOME, ENTER, UP]);
    await type('above');
    assert.deepEqual(
      await app.executeScript(`return [...document.querySelectorAll('${EDITOR} li')].map((li) => li.dataset.checked + ':' + li.textContent)`),
      ['true:done', 'false:new task', 'false:above', 'true:second'],
    );
    assert.equal(await save('tasks.md'), '- [x] done\n- [ ] new task\n- [ ] above\n- [x] second\n');
  });

  test('text typed at the end of a link or a bare address is not part of it', async () => {
    await openTab('links.md');
    await endOf('p:first-child');
    await type(' for details.');
    await press(app, [CTRL], [END]);
    await type(' X');
    assert.deepEqual(
      await app.executeScript(`return [...document.querySelectorAll('${EDITOR} a')].map((a) => a.textContent + '|' + a.getAttribute('href'))`),
      ['the site|https://example.com', 'https://bare.example.com/path|https://bare.example.com/path'],
    );
    assert.equal(
      await save('links.md'),
      '见 [the site](https://example.com) for details.\n\n<https://bare.example.com/path> X\n',
    );
  });

  test('Ctrl+T at the end of a line puts the table below it and the cursor in its first cell', async () => {
    await openTab('table.md');
    await endOf('p');
    await press(app, [CTRL], ['t']);
    await app.waitFor(`document.querySelector('${EDITOR} table') !== null`);
    await type('A');
    const where = await app.executeScript(`
      const root = document.querySelector('${EDITOR}');
      const table = root.querySelector('table');
      return {
        first: root.children[0].tagName === 'P' ? root.children[0].textContent : null,
        tableIsSecond: root.children[1]?.contains(table) ?? false,
        firstCell: table.querySelector('th, td').textContent,
      };`);
    assert.deepEqual(where, { first: '表格前', tableIsSecond: true, firstCell: 'A' });
    const saved = await save('table.md');
    assert.match(saved, /^表格前\n\n\| A +\| +\| +\|\n/);
  });
});
