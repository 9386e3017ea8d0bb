// The window as one composition, in the real app: every entry of the menu
// bar, the tab menu, the file-tree menu and the editor's context menu is
// walked with a saved document, a dirty one, an untitled one and with source
// mode on, and compared with the table of what each entry must be (enabled or
// not, checked or not); no entry anywhere says a feature is missing. Then the
// entries that were dead are used as a user uses them (real pointer and
// keys), and every dialog the window can open is checked against the shortcut
// keys (Ctrl+W does nothing behind a blocking dialog) and the stacking order.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { CTRL, ELEMENT, byText, chooseInSaveDialog, press, setInput, squarePng, until, xdotool } from './app_helpers.mjs';
import { freshDataHome, launchApp, runLaterStart } from './lib/app.mjs';

const SHELL = 'window.__VANTOREL_SHELL__';
const MISSING = '此功能尚未提供';
const THEMES = ['默认', 'Crisp', 'Warm', '简约蓝', '深色护眼', '专注写作', '经典纸张'];

// ---- what every entry must be ----

// A menu-bar entry as [label, disabled, checked], a separator as '—'.
const e = (label, disabled = false, checked = false) => [label, disabled, checked];
const SEP = '—';

/** The menu table for a window state. */
function expectedMenus(s) {
  const noTab = !s.hasTab;
  const para = (label) => e(label, s.source);
  return {
    文件: [
      e('新建'), e('打开文件…'), e('打开文件夹…'), SEP,
      ...s.recent.map((name) => e(name)), ...(s.recent.length ? [SEP] : []),
      e('保存', noTab), e('另存为…', noTab), e('关闭标签页', noTab), e('在新窗口打开当前文档', !s.hasPath), SEP,
      e('导入 HTML / Word…'), e('导出…', noTab), e('打印 / 导出 PDF…', noTab), SEP,
      e('上传文档图片到 S3…', noTab || s.source), e('S3 上传设置…'), SEP,
      e('设为 .md 默认打开方式…'),
    ],
    编辑: [e('撤销', s.source), e('重做', s.source), SEP, e('剪切'), e('复制'), e('粘贴'), e('全选'), SEP, e('查找', noTab), e('替换', noTab)],
    段落: [
      para('段落'), ...'一二三四五六'.split('').map((n) => para(`${n}级标题`)), SEP,
      para('引用'), para('无序列表'), para('有序列表'), para('代码块'), para('表格（3×3）'), para('数学公式块'), para('Mermaid 图表'), para('水平分割线'),
    ],
    格式: [para('加粗'), para('斜体'), para('删除线'), para('行内代码'), para('超链接…'), para('图片…'), para('附件…')],
    视图: [
      e('显示侧边栏', false, true), e('文件列表', false, s.mode === 'files'), e('文档大纲', false, s.mode === 'outline'), SEP,
      e('源代码模式', noTab, s.source), e('自动保存（30 秒）', false, false),
      e('专注模式', s.source, s.focus), e('打字机模式', s.source, false), SEP,
      e('放大'), e('缩小'), e('恢复默认缩放'),
    ],
    主题: [...THEMES.map((name) => e(name, false, name === '默认')), SEP, e('外观与自定义 CSS…')],
    帮助: [e('快捷键设置…'), e('关于 vantorel')],
  };
}

/** The tab menu of a tab: only 保存 follows the tab (enabled when it is dirty). */
const expectedTabMenu = (dirty) => [
  ['保存', !dirty], ['另存为…', false], ['在新窗口打开', false], ['导出…', false], ['打印 / 导出 PDF…', false], SEP,
  ['关闭', false], ['关闭其他标签页', false], ['关闭右侧标签页', false],
];

/** The editor's menu over text with an empty selection. */
const expectedEditorMenu = (source) =>
  source
    ? [['剪切', true], ['复制', true], ['粘贴', false], ['全选', false], SEP, ['即时渲染', false]]
    : [['剪切', true], ['复制', true], ['粘贴', false], ['全选', false], SEP, ['加粗', false], ['斜体', false],
        ['删除线', false], ['行内代码', false], ['超链接…', false], SEP, ['源码模式', false]];

/** The file tree's menu in the desktop shell. */
const TREE_FILE_MENU = [
  ['打开', false], ['在新窗口打开', false], ['打开所在位置', false], ['另存为…', false], ['导出…', false],
  ['打印 / 导出 PDF…', false], SEP, ['重命名…', false], ['删除到回收站', false],
];
const TREE_FOLDER_MENU = [['打开所在位置', false], ['在此新建文档…', false], ['在此新建文件夹…', false], ['重命名…', false], ['删除到回收站', false]];

// ---- reading the window ----

// The entries of the popup matching `css` as [label, disabled], '—' for a separator.
const popupEntries = (app, css) =>
  app.executeScript(
    `const m = document.querySelector(arguments[0]);
     if (!m) return null;
     return [...m.children].map((el) => el.tagName === 'BUTTON' ? [el.textContent, el.disabled] : '—');`,
    [css],
  );

// Nothing on the page says a feature is missing, neither as text nor as a tooltip.
async function assertNothingMissing(app, where) {
  const said = await app.executeScript(
    `return document.body.innerText.includes(arguments[0]) || [...document.querySelectorAll('[title]')].some((el) => el.title.includes(arguments[0]))`,
    [MISSING],
  );
  assert.equal(said, false, `${where} says ${MISSING}`);
}

const closeMenus = (app) =>
  app.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");

// Opens each menu of the menu bar with a click and reads its entries.
async function readMenuBar(app) {
  const out = {};
  for (const title of ['文件', '编辑', '段落', '格式', '视图', '主题', '帮助']) {
    await closeMenus(app);
    await app.waitFor("document.querySelector('.menu-dropdown') === null");
    await app.click(await byText(app, '.menu-title', title));
    await app.waitFor(`document.querySelector('.menu-dropdown')?.getAttribute('aria-label') === ${JSON.stringify(title)}`);
    out[title] = await app.executeScript(
      `return [...document.querySelector('.menu-dropdown').children].map((el) => el.classList.contains('menu-divider') ? '—'
         : [el.querySelector('.menu-label').textContent, el.disabled, el.querySelector('.menu-check').textContent === '✓']);`,
    );
    await assertNothingMissing(app, `the menu ${title}`);
  }
  await closeMenus(app);
  return out;
}

// The screen point of the middle of the element (its first `maxX` pixels).
async function screenPoint(app, ref, maxX = 40) {
  const p = await app.executeScript(
    `const el = arguments[0]; el.scrollIntoView({ block: 'nearest' }); const r = el.getBoundingClientRect();
     return { x: Math.round(r.left + Math.min(arguments[1], r.width / 2)), y: Math.round(r.top + Math.min(12, r.height / 2)) };`,
    [{ [ELEMENT]: ref }, maxX],
  );
  const win = await app.cmd('GET', '/window/rect');
  return { x: win.x + p.x, y: win.y + p.y };
}

// A real right click with the pointer on the element, then waits for the popup.
async function rightClick(app, ref, popupCss) {
  const p = await screenPoint(app, ref);
  // A synchronous move to where the pointer already is would wait forever:
  // from there it steps aside first, so the page sees the pointer arrive.
  const at = xdotool('getmouselocation', '--shell');
  if (at.includes(`X=${p.x}\n`) && at.includes(`Y=${p.y}\n`)) xdotool('mousemove', '--sync', p.x + 2, p.y);
  xdotool('mousemove', '--sync', p.x, p.y);
  xdotool('click', 3);
  try {
    await app.waitFor(`document.querySelector(${JSON.stringify(popupCss)}) !== null`, { what: popupCss, timeoutMs: 8000 });
  } catch (err) {
    await app.screenshot('composed-no-popup');
    const under = await app.executeScript(`const el = document.elementFromPoint(arguments[0], arguments[1]); return el ? el.outerHTML.slice(0, 200) : null`, [p.x - (await app.cmd('GET', '/window/rect')).x, p.y - (await app.cmd('GET', '/window/rect')).y]);
    err.message += ` (under the pointer: ${under}; pointer ${xdotool('getmouselocation')})`;
    throw err;
  }
}

async function elementRef(app, css) {
  const ref = await app.executeScript('return document.querySelector(arguments[0])', [css]);
  assert.ok(ref, `no ${css}`);
  return ref[ELEMENT];
}

// Closes an open popup with Escape (the dismiss rule) and waits for it to go.
async function dismiss(app, css) {
  await closeMenus(app);
  await app.waitFor(`document.querySelector(${JSON.stringify(css)}) === null`, { what: `${css} closed` });
}

const tabCount = (app) => app.executeScript("return document.querySelectorAll('.tab').length");
const activeTitle = (app) => app.executeScript("return document.querySelector('.tab.active .tab-title')?.textContent ?? null");
const inSource = (app) => app.executeScript("return document.querySelector('.source-cm') !== null");
const dialogTitles = (app) => app.executeScript("return [...document.querySelectorAll('.modal-backdrop .modal h3')].map((h) => h.textContent)");

describe('the composed window', () => {
  let app;
  let dir;
  let dataHome;
  let pdf;
  let walked = 0;
  let dialogsChecked = 0;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-composed-'));
    mkdirSync(join(dir, 'sub'));
    writeFileSync(join(dir, 'pic.png'), squarePng(40, [30, 120, 200]));
    writeFileSync(join(dir, 'saved.md'), '# 第一节\n\n开头的正文。\n\n![图](pic.png)\n\n## 第二节\n\n第二节的正文。\n');
    writeFileSync(join(dir, 'other.md'), '# Other\n\nThe needle is here.\n');
    pdf = join(dir, 'printed.pdf');
    dataHome = freshDataHome();
    // The workspace folder is the last one of an earlier run.
    app = await launchApp({ dataHome });
    await app.waitFor(`typeof ${SHELL}?.invoke === 'function'`);
    await app.executeAsync(`return ${SHELL}.invoke('db_pref_set', { key: 'lastWorkspace', value: ${JSON.stringify(dir)} })`);
    await app.close();
    app = await launchApp({ dataHome, files: [join(dir, 'other.md'), join(dir, 'saved.md')], env: { VANTOREL_PRINT_TO_FILE: pdf } });
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'saved.md'", { what: 'saved.md open' });
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h2')?.textContent.includes('第二节')", {
      what: 'saved.md in its editor',
    });
    await app.keepNotices();
    await app.click(await byText(app, '.sidebar-tabs button', '文件'));
    await app.waitFor("[...document.querySelectorAll('.tree-item')].some((e) => e.textContent === '·saved.md')", { what: 'the workspace listed' });
    // Autosave is off (as every launch starts), so that a dirty document stays
    // dirty while its menus are read.
  });

  after(async () => {
    console.log(`composed window: ${walked} menu entries walked, ${dialogsChecked} dialogs checked`);
    if (app) await app.close();
    for (const d of [dir, dataHome]) if (d) rmSync(d, { recursive: true, force: true });
  });

  // Walks every menu for the state and compares it with the table.
  async function walkAll(state) {
    // Autosave may have saved the document meanwhile: the tab's own mark says.
    const dirty = await app.executeScript("return document.querySelector('.tab.active .tab-dirty') !== null");
    const bar = await readMenuBar(app);
    assert.deepEqual(bar, expectedMenus(state), `menu bar, ${state.name}`);
    walked += Object.values(bar).flat().filter((x) => x !== SEP).length;

    await rightClick(app, await elementRef(app, '.tab.active'), '.context-menu');
    const tabMenu = await popupEntries(app, '.context-menu');
    assert.deepEqual(tabMenu, expectedTabMenu(dirty), `tab menu, ${state.name}`);
    await assertNothingMissing(app, 'the tab menu');
    await dismiss(app, '.context-menu');
    walked += tabMenu.filter((x) => x !== SEP).length;

    for (const [text, expected] of [['·saved.md', TREE_FILE_MENU], ['▸sub', TREE_FOLDER_MENU]]) {
      await rightClick(app, await byText(app, '.tree-item', text), '.tree-context-menu');
      const treeMenu = await popupEntries(app, '.tree-context-menu:not(.editor-context-menu)');
      assert.deepEqual(treeMenu, expected, `tree menu of ${text}, ${state.name}`);
      await assertNothingMissing(app, 'the tree menu');
      await dismiss(app, '.tree-context-menu');
      walked += treeMenu.filter((x) => x !== SEP).length;
    }

    if (state.hasTab) {
      const body = state.source ? '.source-cm .cm-line' : '.tab-pane.active .ProseMirror p';
      await rightClick(app, await elementRef(app, body), '.editor-context-menu');
      const editorMenu = await popupEntries(app, '.editor-context-menu');
      assert.deepEqual(editorMenu, expectedEditorMenu(state.source), `editor menu, ${state.name}`);
      await assertNothingMissing(app, 'the editor menu');
      await dismiss(app, '.editor-context-menu');
      walked += editorMenu.filter((x) => x !== SEP).length;
    }
  }

  // Source mode on or off through the View menu's entry.
  async function setSource(on) {
    if ((await inSource(app)) === on) return;
    await closeMenus(app);
    await app.click(await byText(app, '.menu-title', '视图'));
    await app.click(await byText(app, '.menu-label', '源代码模式'));
    await app.waitFor(on ? "document.querySelector('.source-cm .cm-line') !== null" : "document.querySelector('.source-cm') === null", {
      what: on ? 'the source editor' : 'the WYSIWYG view',
    });
  }

  const base = { hasTab: true, recent: ['saved.md', 'other.md'], mode: 'files', focus: false, source: false };

  test('a saved document: every entry as the tables say', async () => {
    await walkAll({ ...base, name: 'saved', hasPath: true });
  });

  test('a dirty document: every entry as the tables say', async () => {
    await app.click(await elementRef(app, '.tab-pane.active .ProseMirror p'));
    await press(app, [], 'x');
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab dirty' });
    await walkAll({ ...base, name: 'dirty', hasPath: true });
  });

  test('an untitled document: every entry as the tables say', async () => {
    await app.click(await elementRef(app, '.tab-new'));
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === '未命名'");
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror') !== null", { what: 'its editor' });
    await walkAll({ ...base, name: 'untitled', hasPath: false });
  });

  test('source mode with focus mode on: the disabled editing modes keep their marks', async () => {
    await app.click(await byText(app, '.tab-title', 'saved.md'));
    await app.click(await byText(app, '.menu-title', '视图'));
    await app.click(await byText(app, '.menu-label', '专注模式'));
    await setSource(true);
    await walkAll({ ...base, name: 'source', hasPath: true, source: true, focus: true });
    // Focus mode off again for the rest.
    await setSource(false);
    await app.click(await byText(app, '.menu-title', '视图'));
    await app.click(await byText(app, '.menu-label', '专注模式'));
  });

  test('the tab menu exports another tab: it becomes active, source mode ends, the export dialog opens', async () => {
    await setSource(true);
    await rightClick(app, await byText(app, '.tab-title', 'other.md'), '.context-menu');
    await app.click(await byText(app, '.context-menu button', '导出…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '导出《other.md》'", { what: 'the export dialog' });
    assert.equal(await activeTitle(app), 'other.md');
    assert.equal(await inSource(app), false);
    await app.click(await byText(app, '.modal button', '取消').catch(() => byText(app, '.modal button', '关闭')));
    await app.waitFor("document.querySelector('.modal') === null");
  });

  test('the tab menu prints a tab from source mode: it becomes active in the WYSIWYG view and prints', async () => {
    await app.click(await byText(app, '.tab-title', 'saved.md'));
    await setSource(true);
    await rightClick(app, await byText(app, '.tab-title', 'other.md'), '.context-menu');
    await app.click(await byText(app, '.context-menu button', '打印 / 导出 PDF…'));
    await app.waitForNotice('在打印对话框中可选择「打印到文件」导出 PDF', { what: 'the print notice' });
    assert.equal(await activeTitle(app), 'other.md');
    assert.equal(await inSource(app), false);
    await until(() => existsSync(pdf) && statSync(pdf).size > 0, 'the printed document');
  });

  test('the tree menu opens a file in a new window', async () => {
    const before = (await app.windowHandles()).length;
    await rightClick(app, await byText(app, '.tree-item', '·other.md'), '.tree-context-menu');
    await app.click(await byText(app, '.tree-context-menu button', '在新窗口打开'));
    await until(async () => (await app.windowHandles()).length !== before, 'the new window');
    assert.equal((await app.windowHandles()).length, before + 1);
    // The new window shows the file; then it goes, so it covers nothing of "main".
    for (const handle of await app.windowHandles()) {
      await app.cmd('POST', '/window', { handle });
      const label = await app.executeScript(`return ${SHELL}.window.label`);
      if (!label.startsWith('doc-')) continue;
      await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'other.md'", { what: 'other.md in the new window' });
      await app.executeScript(`${SHELL}.window.destroy()`).catch(() => undefined);
    }
    await until(async () => (await app.windowHandles()).length === before, 'the new window to go');
    await app.switchToWindow('main');
  });

  test('the git panel stands above the file tree in files mode only', async () => {
    const order = () =>
      app.executeScript("return [...document.querySelectorAll('.sidebar .gitsync, .sidebar .filetree')].map((e) => e.className)");
    await app.waitFor("document.querySelector('.sidebar .gitsync') !== null", { what: 'the git panel' });
    assert.deepEqual(await order(), ['gitsync', 'filetree']);
    await app.click(await byText(app, '.sidebar-tabs button', '大纲'));
    await app.waitFor("document.querySelector('.outline, .sidebar-empty') !== null");
    assert.deepEqual(await order(), []);
    assert.equal(await app.executeScript("return document.querySelectorAll('.gitsync').length"), 0);
  });

  test('an outline heading clicked in source mode moves the source editor to its line', async () => {
    await app.click(await byText(app, '.tab-title', 'saved.md'));
    await setSource(true);
    await app.click(await byText(app, '.outline-item', '第二节'));
    await app.waitFor(
      "(() => { const s = document.getSelection(); const n = s && s.anchorNode; const el = n && (n.nodeType === 1 ? n : n.parentElement); return el?.closest('.cm-line')?.textContent === '## 第二节'; })()",
      { what: 'the source cursor on the heading line' },
    );
    await setSource(false);
  });

  test('a search hit opens its document, then the find bar with the query', async () => {
    await app.click(await byText(app, '.sidebar-tabs button', '搜索'));
    const input = await elementRef(app, '.ws-search-box input');
    await app.sendKeys(input, 'needle\uE007');
    await app.waitFor("document.querySelector('.ws-search-summary')?.textContent === '1 个文件 · 1 处匹配'", { what: 'the answer' });
    await app.click(await elementRef(app, '.ws-search-hit'));
    await app.waitFor("document.querySelector('.findbar .find-input')?.value === 'needle'", { what: 'the find bar with the query' });
    assert.equal(await activeTitle(app), 'other.md');
    await app.waitFor("document.querySelector('.findbar .find-count')?.textContent === '1 / 1'", { what: 'the match counted' });
    assert.equal(await app.executeScript("return document.querySelector('.findbar .find-toggle.on')"), null, 'no option turned on');
    assert.equal(await app.executeScript("return document.querySelectorAll('.findbar .findbar-row').length"), 1, 'no replace row');
  });

  test('the find bar floats at the top right of the editing area', async () => {
    const box = await app.executeScript(`
      const bar = document.querySelector('.findbar'); const area = bar.closest('.editor-area');
      const b = bar.getBoundingClientRect(); const a = area.getBoundingClientRect();
      const input = bar.querySelector('.find-input').getBoundingClientRect();
      const count = bar.querySelector('.find-count').getBoundingClientRect();
      const cs = getComputedStyle(bar);
      return { inArea: !!area, top: Math.round(b.top - a.top), right: Math.round(a.right - b.right), width: b.width,
        z: cs.zIndex, radius: cs.borderTopLeftRadius, shadow: cs.boxShadow !== 'none',
        inputW: input.width, inputH: Math.round(input.height), countW: count.width,
        tooltips: [...bar.querySelectorAll('.tooltip-bubble')].map((t) => t.textContent) };`);
    await app.screenshot('composed-findbar');
    assert.equal(box.inArea, true);
    assert.equal(box.top, 8);
    assert.equal(box.right, 14);
    assert.ok(box.width >= 340, `width ${box.width}`);
    assert.equal(box.z, '40');
    assert.equal(box.radius, '10px');
    assert.ok(box.shadow);
    assert.ok(box.inputW >= 130 && box.inputH >= 28, `input ${box.inputW} × ${box.inputH}`);
    assert.ok(box.countW >= 74, `counter ${box.countW}`);
    assert.deepEqual(box.tooltips, ['展开替换', '区分大小写', '全词匹配', '正则表达式', '上一个 (Shift+Enter)', '下一个 (Enter)', '关闭 (Esc)']);
    await press(app, [], '\uE00C');
    await app.waitFor("document.querySelector('.findbar') === null");
  });

  test('the sidebar expand button shows the hidden sidebar', async () => {
    await app.click(await elementRef(app, '.sidebar-collapse'));
    await app.waitFor("document.querySelector('.sidebar') === null");
    const button = await app.executeScript(`
      const b = document.querySelector('.editor-area > .sidebar-expand'); const svg = b.querySelector('svg'); const p = svg.querySelector('path');
      return { title: b.title, name: b.getAttribute('aria-label'), w: svg.getAttribute('width'), h: svg.getAttribute('height'),
        d: p.getAttribute('d'), stroke: p.getAttribute('stroke-width'), cap: p.getAttribute('stroke-linecap'), join: p.getAttribute('stroke-linejoin') };`);
    assert.deepEqual(button, { title: '显示侧边栏 (Ctrl+Shift+L)', name: '显示侧边栏', w: '12', h: '12', d: 'M4 2 L8 6 L4 10', stroke: '1.4', cap: 'round', join: 'round' });
    await app.click(await elementRef(app, '.sidebar-expand'));
    await app.waitFor("document.querySelector('.sidebar') !== null && document.querySelector('.sidebar-expand') === null");
  });

  test('an export takes the tab\'s own theme over the preferred one', async () => {
    await app.click(await byText(app, '.tab-title', 'saved.md'));
    await app.click(await byText(app, '.menu-title', '主题'));
    await app.click(await byText(app, '.menu-label', '外观与自定义 CSS…'));
    await app.click(await elementRef(app, '.dropdown-button[aria-label="当前文档临时主题"]'));
    await app.click(await byText(app, '.dropdown-menu [role=option]', '深色护眼'));
    await app.click(await byText(app, '.modal button', '完成'));
    await app.waitFor("document.querySelector('.modal') === null");
    const out = join(dir, 'themed.html');
    await app.click(await byText(app, '.menu-title', '文件'));
    await app.click(await byText(app, '.menu-label', '导出…'));
    await app.click(await byText(app, '.modal button', '导出 HTML（图片保持相对路径）'));
    await chooseInSaveDialog(out);
    await app.waitForNotice(/^已导出 HTML：themed\.html/, { what: 'the export notice' });
    const page = readFileSync(out, 'utf8');
    // The dark theme's ink and page, not the preferred theme's ink.
    assert.ok(page.includes('#c9d1c0') && page.includes('#20261f'), 'the page has the tab\'s own theme');
    assert.ok(!page.includes('#1d2433'), 'not the preferred theme');
  });

  test('a document that opens while the find bar is open leaves the focus in the find field', async () => {
    for (const name of ['third.md', 'fourth.md']) writeFileSync(join(dir, name), `# ${name}\n\n正文。\n`);
    const focusIn = (css) => `document.activeElement?.closest(${JSON.stringify(css)}) != null`;
    const openedReady = (name) =>
      `document.querySelector('.tab.active .tab-title')?.textContent === ${JSON.stringify(name)} && ` +
      `document.querySelector('.tab-pane.active .ProseMirror[contenteditable=true] h1')?.textContent.includes(${JSON.stringify(name)})`;
    // Without the find bar, a document handed over by a later start takes the focus when its editor is ready.
    assert.equal((await runLaterStart(app, [join(dir, 'third.md')])).code, 0);
    await app.waitFor(openedReady('third.md'), { what: 'third.md ready' });
    await app.waitFor(focusIn('.tab-pane.active .ProseMirror'), { what: 'the focus in the new editor' });
    // With the find bar open (a query that finds nothing), it does not.
    await press(app, [CTRL], 'f');
    await app.waitFor(focusIn('.findbar .find-input'), { what: 'the focus in the find field' });
    await app.sendKeys(await elementRef(app, '.findbar .find-input'), 'zzqq');
    await app.waitFor("document.querySelector('.findbar .find-count')?.textContent === '无结果'");
    assert.equal((await runLaterStart(app, [join(dir, 'fourth.md')])).code, 0);
    await app.waitFor(openedReady('fourth.md'), { what: 'fourth.md ready' });
    await app.waitFor("document.querySelector('.findbar .find-count')?.textContent === '无结果'", { what: 'the search run again' });
    await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    assert.equal(await app.executeScript(`return ${focusIn('.findbar .find-input')}`), true, 'the focus stays in the find field');
    await press(app, [], '\uE00C');
    await app.waitFor("document.querySelector('.findbar') === null");
  });

  // ---- the dialogs: the shortcut keys behind them, and their stacking ----

  // Each dialog as it is opened in the window, whether it blocks the
  // shortcuts, and the title it shows. A non-blocking dialog opened over the
  // dirty saved.md (`over`) lets Ctrl+W ask 保存修改？, and `stack` is the
  // order the two then stand in, bottom first.
  const SAVE_QUESTION = '保存修改？';
  const DIALOGS = [
    { name: 'about', blocking: true, title: 'vantorel', open: async () => { await app.click(await byText(app, '.menu-title', '帮助')); await app.click(await byText(app, '.menu-label', '关于 vantorel')); } },
    { name: 'shortcuts', blocking: true, title: '快捷键设置', open: async () => { await app.click(await byText(app, '.menu-title', '帮助')); await app.click(await byText(app, '.menu-label', '快捷键设置…')); } },
    { name: 'link', blocking: true, title: '插入链接', open: async () => { await app.click(await byText(app, '.menu-title', '格式')); await app.click(await byText(app, '.menu-label', '超链接…')); } },
    { name: 'appearance', blocking: true, title: '外观与设置', open: async () => { await app.click(await byText(app, '.menu-title', '主题')); await app.click(await byText(app, '.menu-label', '外观与自定义 CSS…')); } },
    { name: 'export', blocking: true, title: '导出《未命名》', open: async () => { await app.click(await byText(app, '.menu-title', '文件')); await app.click(await byText(app, '.menu-label', '导出…')); } },
    { name: 'prompt', blocking: true, title: '重命名', open: async () => {
      await rightClick(app, await byText(app, '.tree-item', '·other.md'), '.tree-context-menu');
      await app.click(await byText(app, '.tree-context-menu button', '重命名…'));
    } },
    { name: 'confirm', blocking: true, title: '删除到回收站', open: async () => {
      await rightClick(app, await byText(app, '.tree-item', '·other.md'), '.tree-context-menu');
      await app.click(await byText(app, '.tree-context-menu button', '删除到回收站'));
    } },
    { name: 'git settings', blocking: true, title: 'Git 同步设置', open: async () => { await app.click(await elementRef(app, '.gitsync-btn[aria-label="Git 同步设置"]')); } },
    { name: 's3 settings', blocking: false, title: 'S3 图片上传设置', open: async () => { await app.click(await byText(app, '.menu-title', '文件')); await app.click(await byText(app, '.menu-label', 'S3 上传设置…')); } },
    // The window's close request, through the host: saved.md is dirty.
    { name: 'quit', blocking: true, title: '退出前保存？', open: () => app.executeScript(`${SHELL}.window.close()`) },
    // The save question stacks above the S3 settings, below the image dialogs.
    { name: 's3 settings over a dirty document', blocking: false, title: 'S3 图片上传设置', over: 'saved.md', stack: ['S3 图片上传设置', SAVE_QUESTION], open: async () => {
      await app.click(await byText(app, '.menu-title', '文件'));
      await app.click(await byText(app, '.menu-label', 'S3 上传设置…'));
    } },
    { name: 'image link', blocking: false, title: '图片链接', over: 'saved.md', stack: [SAVE_QUESTION, '图片链接'], open: async () => {
      await rightClick(app, await elementRef(app, '.tab-pane.active .ProseMirror img'), '.editor-context-menu');
      await app.click(await byText(app, '.editor-context-menu button', '超链接…'));
    } },
    { name: 'image size', blocking: false, title: '调整图片大小', over: 'saved.md', stack: [SAVE_QUESTION, '调整图片大小'], open: async () => {
      await rightClick(app, await elementRef(app, '.tab-pane.active .ProseMirror img'), '.editor-context-menu');
      await app.click(await byText(app, '.editor-context-menu button', '调整图片大小…'));
    } },
  ];

  // Closes every open dialog with its own cancelling button, newest first.
  async function closeDialogs() {
    for (let i = 0; i < 5; i++) {
      const left = await app.executeScript(`
        const boxes = [...document.querySelectorAll('.modal-backdrop .modal')]; const top = boxes.at(-1);
        if (!top) return 0;
        const b = [...top.querySelectorAll('button')].find((x) => ['取消', '关闭', '确定'].includes(x.textContent.trim()));
        if (b) b.click(); else top.parentElement.click();
        return boxes.length;`);
      if (!left) return;
      await app.waitFor(`document.querySelectorAll('.modal-backdrop').length < ${left}`);
    }
  }

  test('Ctrl+W does nothing behind a blocking dialog and closes the tab behind the others', async () => {
    await app.click(await byText(app, '.sidebar-tabs button', '文件'));
    await app.waitFor("[...document.querySelectorAll('.tree-item')].some((e) => e.textContent === '·other.md')");
    await app.click(await byText(app, '.tab-title', 'saved.md'));
    await app.click(await elementRef(app, '.tab-pane.active .ProseMirror p'));
    await press(app, [], 'y');
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'saved.md dirty' });
    for (const d of DIALOGS) {
      // A clean untitled tab to be closed, then the document the dialog is about.
      await app.click(await elementRef(app, '.tab-new'));
      await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === '未命名'");
      // The dialogs `over` saved.md are opened with that dirty document
      // active, so Ctrl+W then reaches it; the others leave the clean tab active.
      const target = d.over ?? '未命名';
      if (target === 'saved.md') {
        await app.click(await byText(app, '.tab-title', 'saved.md'));
        await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror img') !== null", { what: 'the image' });
      }
      await d.open();
      await app.waitFor("document.querySelector('.modal-backdrop') !== null", { what: `the ${d.name} dialog` });
      assert.equal((await dialogTitles(app)).at(-1), d.title, d.name);
      dialogsChecked++;
      const n = await tabCount(app);
      await press(app, [CTRL], 'w');
      if (d.blocking) {
        // Give the key the same time a non-blocking dialog needs to close a tab.
        await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
        assert.equal(await tabCount(app), n, `Ctrl+W behind the ${d.name} dialog`);
        assert.deepEqual((await dialogTitles(app)).length >= 1, true);
      } else if (target === 'saved.md') {
        // saved.md is dirty: its save question opens, in its place among the dialogs.
        await app.waitFor(`[...document.querySelectorAll('.modal h3')].some((h) => h.textContent === ${JSON.stringify(SAVE_QUESTION)})`, {
          what: `the save question with the ${d.name} dialog`,
        });
        assert.deepEqual(await dialogTitles(app), d.stack, `the stacking of the save question and the ${d.name} dialog`);
        const onTop = await app.executeScript(`
          const boxes = [...document.querySelectorAll('.modal-backdrop .modal')]; const r = boxes.at(-1).getBoundingClientRect();
          return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.modal') === boxes.at(-1);`);
        assert.equal(onTop, true, 'the later dialog is the one under the pointer');
      } else {
        await app.waitFor(`document.querySelectorAll('.tab').length === ${n - 1}`, { what: `Ctrl+W behind the ${d.name} dialog` });
      }
      await closeDialogs();
      assert.equal(await app.executeScript("return document.querySelectorAll('.modal-backdrop').length"), 0);
      // The untitled tab of this round goes, if it is still there.
      const untitled = "[...document.querySelectorAll('.tab')].filter((t) => t.querySelector('.tab-title').textContent === '未命名')";
      for (let left = await app.executeScript(`return ${untitled}.length`); left > 0; left--) {
        const close = await app.executeScript(`return ${untitled}[0].querySelector('.tab-close')`);
        await app.click(close[ELEMENT]);
        await app.waitFor(`${untitled}.length === ${left - 1}`);
      }
    }
  });

  test('an Escape in the git settings\' open interval list closes the list, the next one the dialog', async () => {
    await app.click(await byText(app, '.sidebar-tabs button', '文件'));
    await app.click(await elementRef(app, '.gitsync-btn[aria-label="Git 同步设置"]'));
    await app.waitFor("document.querySelector('.modal.gitsync-settings') !== null", { what: 'the git settings' });
    await app.click(await elementRef(app, '.gitsync-settings .dropdown-button'));
    await app.waitFor("document.activeElement?.closest('.dropdown-menu') != null", { what: 'the interval list, focused' });
    await press(app, [], '\uE00C');
    await app.waitFor("document.querySelector('.dropdown-menu') === null", { what: 'the list closed' });
    await app.executeAsync('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    assert.equal(await app.executeScript("return document.querySelector('.modal.gitsync-settings') !== null"), true, 'the dialog stays');
    await press(app, [], '\uE00C');
    await app.waitFor("document.querySelector('.modal.gitsync-settings') === null", { what: 'the dialog closed' });
  });

  test('the table tool bar stands between the heading and the table, its buttons with tooltip bubbles', async () => {
    const path = join(dir, 'table.md');
    writeFileSync(path, '# 表格文档\n\n## 表格之前的标题\n\n| 甲 | 乙 |\n| --- | --- |\n| 一 | 二 |\n\n表格之后。\n');
    assert.equal((await runLaterStart(app, [path])).code, 0);
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === 'table.md' && document.querySelector('.tab-pane.active .ProseMirror td') !== null", { what: 'table.md open' });
    await app.click(await byText(app, '.tab-pane.active .ProseMirror td', '一'));
    await app.waitFor("document.querySelector('.tab-pane.active .table-toolbar') !== null", { what: 'the table tool bar' });
    const box = await app.executeScript(`
      const pane = document.querySelector('.tab-pane.active');
      const bar = pane.querySelector('.table-toolbar').getBoundingClientRect();
      const h2 = pane.querySelector('.ProseMirror h2').getBoundingClientRect();
      const table = pane.querySelector('.ProseMirror table').getBoundingClientRect();
      return { barTop: bar.top, barBottom: bar.bottom, h2Bottom: h2.bottom, tableTop: table.top,
        headingSeen: document.elementFromPoint(h2.left + 4, h2.top + h2.height / 2)?.closest('h2') != null,
        titles: [...pane.querySelectorAll('.table-toolbar [title]')].length,
        tips: [...pane.querySelectorAll('.table-toolbar .tooltip-wrap')].map((w) => [w.querySelector('button').getAttribute('aria-label'), w.querySelector('.tooltip-bubble').textContent]) };`);
    assert.ok(box.barTop >= box.h2Bottom, `the bar (top ${box.barTop}) below the heading (bottom ${box.h2Bottom})`);
    assert.ok(box.barBottom <= box.tableTop, `the bar (bottom ${box.barBottom}) above the table (top ${box.tableTop})`);
    assert.equal(box.headingSeen, true, 'the heading is not covered');
    assert.equal(box.titles, 0, 'no plain title tips');
    const TIPS = ['在下方新增行', '在右侧新增列', '删除当前行', '删除当前列', '列左对齐', '列居中', '列右对齐', '删除整个表格'];
    assert.deepEqual(box.tips, TIPS.map((t) => [t, t]));
    // The real pointer over 删列 shows its bubble.
    const button = await app.executeScript("return document.querySelector('.tab-pane.active .table-toolbar button[aria-label=\"删除当前列\"]')");
    const p = await screenPoint(app, button[ELEMENT], 10);
    xdotool('mousemove', '--sync', p.x + 1, p.y);
    xdotool('mousemove', '--sync', p.x, p.y);
    await app.waitFor(
      "getComputedStyle(document.querySelector('.tab-pane.active .table-toolbar button[aria-label=\"删除当前列\"]').parentElement.querySelector('.tooltip-bubble')).opacity === '1'",
      { what: 'the 删列 bubble shown' },
    );
    await app.screenshot('composed-table-toolbar');
    // The bar keeps to the table when the sidebar goes and comes back,
    // without a scroll or a new cursor place to tell it.
    const barOnTable = `(() => { const pane = document.querySelector('.tab-pane.active');
      const bar = pane.querySelector('.table-toolbar')?.getBoundingClientRect();
      const table = pane.querySelector('.ProseMirror table').getBoundingClientRect();
      return bar != null && Math.abs(bar.left - table.left) < 1; })()`;
    const tableLeft = () => app.executeScript("return document.querySelector('.tab-pane.active .ProseMirror table').getBoundingClientRect().left");
    const before = await tableLeft();
    await app.click(await elementRef(app, '.sidebar-collapse'));
    await app.waitFor("document.querySelector('.sidebar') === null");
    assert.notEqual(await tableLeft(), before, 'the table moved with the sidebar gone');
    await app.waitFor(barOnTable, { what: 'the table tool bar over the moved table' });
    await app.click(await elementRef(app, '.sidebar-expand'));
    await app.waitFor("document.querySelector('.sidebar') !== null");
    await app.waitFor(barOnTable, { what: 'the table tool bar back over the table' });
  });

  // The dialogs their features draw: each answer reaches the feature and
  // changes what it says it changes, in the document or in the settings.
  test('the dialogs their features draw act on their answers', async () => {
    const notice = (text) => new RegExp(`^${text}`);
    const confirm = async (label) => {
      await app.click(await byText(app, '.modal button', label));
      await app.waitFor("document.querySelector('.modal-backdrop') === null", { what: `the dialog closed by ${label}` });
    };
    // The link dialog links the selection of the active editor.
    await app.click(await elementRef(app, '.tab-new'));
    await app.waitFor("document.querySelector('.tab.active .tab-title')?.textContent === '未命名' && document.querySelector('.tab-pane.active .ProseMirror') !== null");
    await app.click(await elementRef(app, '.tab-pane.active .ProseMirror'));
    await press(app, [], 'word');
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror p')?.textContent === 'word'", { what: 'the typed word' });
    await press(app, [CTRL], 'a');
    await app.click(await byText(app, '.menu-title', '格式'));
    await app.click(await byText(app, '.menu-label', '超链接…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '插入链接'", { what: 'the link dialog' });
    await setInput(app, '.modal input', 'https://example.org/w');
    await confirm('确定');
    await app.waitFor(
      "document.querySelector('.tab-pane.active .ProseMirror a[href=\"https://example.org/w\"]')?.textContent === 'word'",
      { what: 'the selection linked' },
    );

    // The image link and image size dialogs change the image they were opened on.
    await app.click(await byText(app, '.tab-title', 'saved.md'));
    const IMG = '.tab-pane.active .ProseMirror img';
    await app.waitFor(`document.querySelector(${JSON.stringify(IMG)}) !== null`, { what: 'the image of saved.md' });
    await rightClick(app, await elementRef(app, IMG), '.editor-context-menu');
    await app.click(await byText(app, '.editor-context-menu button', '超链接…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '图片链接'", { what: 'the image link dialog' });
    await setInput(app, '.modal label:nth-of-type(2) input', 'https://example.org/pic');
    await confirm('确定');
    await app.waitForNotice(notice('图片链接已更新'), { what: 'the image link notice' });
    await rightClick(app, await elementRef(app, IMG), '.editor-context-menu');
    await app.click(await byText(app, '.editor-context-menu button', '调整图片大小…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '调整图片大小'", { what: 'the image size dialog' });
    await setInput(app, '.modal input', '32');
    await confirm('确定');
    await app.waitForNotice(notice('图片大小已更新'), { what: 'the image size notice' });
    await press(app, [CTRL], 's');
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'saved.md saved' });
    const saved = readFileSync(join(dir, 'saved.md'), 'utf8');
    assert.match(saved, /<a href="https:\/\/example\.org\/pic"><img src="pic\.png" alt="图" width="32"><\/a>|\[<img src="pic\.png" alt="图" width="32">\]\(https:\/\/example\.org\/pic\)/, saved);

    // The export dialog copies the active document as HTML.
    await app.click(await byText(app, '.menu-title', '文件'));
    await app.click(await byText(app, '.menu-label', '导出…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === '导出《saved.md》'", { what: 'the export dialog' });
    await app.click(await byText(app, '.modal button', '复制为 HTML（粘贴到公众号/网页编辑器）'));
    await app.waitFor("document.querySelector('.modal-backdrop') === null", { what: 'the export dialog closed' });
    await app.waitForNotice(notice('已复制为 HTML'), { what: 'the copied notice', timeoutMs: 60000 });

    // The S3 settings store what was saved: the dialog opens with it again.
    await app.click(await byText(app, '.menu-title', '文件'));
    await app.click(await byText(app, '.menu-label', 'S3 上传设置…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === 'S3 图片上传设置'", { what: 'the S3 settings' });
    const bucket = await app.executeScript("return [...document.querySelectorAll('.modal label')].find((l) => l.textContent.includes('Bucket'))?.querySelector('input') ? true : false");
    assert.equal(bucket, true, 'the S3 settings have a bucket field');
    await app.executeScript(`
      const input = [...document.querySelectorAll('.modal label')].find((l) => l.textContent.includes('Bucket')).querySelector('input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'composed-bucket');
      input.dispatchEvent(new Event('input', { bubbles: true }));`);
    await confirm('保存');
    await app.waitForNotice(notice('S3 设置已保存'), { what: 'the S3 saved notice' });
    await app.click(await byText(app, '.menu-title', '文件'));
    await app.click(await byText(app, '.menu-label', 'S3 上传设置…'));
    await app.waitFor("document.querySelector('.modal h3')?.textContent === 'S3 图片上传设置'", { what: 'the S3 settings again' });
    assert.equal(
      await app.executeScript("return [...document.querySelectorAll('.modal label')].find((l) => l.textContent.includes('Bucket')).querySelector('input').value"),
      'composed-bucket',
    );
    await app.click(await byText(app, '.modal button', '取消'));
    await app.waitFor("document.querySelector('.modal-backdrop') === null");
  });
});
