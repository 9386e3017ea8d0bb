// The sidebar and the workspace operations in the real app on a temporary
// folder: the folder is chosen in the real folder chooser (driven with
// xdotool), a document and a folder are created, a file is renamed while its
// tab is open, moved by a real drag with the pointer (and a folder by a drag
// that comes to rest on its target in one move), deleted into the
// freedesktop trash of the app's private XDG_DATA_HOME, a search hit opens its
// document and the find bar with the query, and after a restart the folder is open again.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ELEMENT, byText, chooseInChooser, delay, xdotool } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const ENTER = '\uE007';

// The screen point at the middle of the first element matching the selector
// whose text is `text`.
async function screenPoint(app, selector, text) {
  const ref = await byText(app, selector, text);
  const p = await app.executeScript(
    `const r = arguments[0].getBoundingClientRect(); arguments[0].scrollIntoView({ block: 'nearest' });
     return { x: Math.round(r.left + Math.min(40, r.width / 2)), y: Math.round(r.top + r.height / 2) };`,
    [{ [ELEMENT]: ref }],
  );
  const win = await app.cmd('GET', '/window/rect');
  return { x: win.x + p.x, y: win.y + p.y };
}

async function rightClick(app, selector, text) {
  const p = await screenPoint(app, selector, text);
  xdotool('mousemove', '--sync', p.x, p.y);
  xdotool('click', 3);
  await app.waitFor("document.querySelector('.tree-context-menu') !== null", { what: 'the tree menu' });
}

// Answers the open prompt with a name (the field starts selected).
async function answerPrompt(app, text) {
  await app.waitFor("document.querySelector('.modal input') !== null", { what: 'the prompt' });
  const input = await app.find('.modal input');
  await app.executeScript("document.querySelector('.modal input').select()");
  await app.sendKeys(input, `${text}${ENTER}`);
  await app.waitFor("document.querySelector('.modal input') === null", { what: 'the prompt to close' });
}

// From now on the page counts its reports of a drag (dragenter, dragover)
// and keeps the row of the latest one in window.__dragRow. The toolkit's drag
// reports the pointer only when it moves, and reports a new element under
// the pointer with a dragenter alone.
const watchDragReports = (app) =>
  app.executeScript(`window.__dragReports = 0; window.__dragRow = null;
    if (!window.__dragWatched) for (const t of ['dragenter', 'dragover']) document.addEventListener(t, (e) => {
      window.__dragReports++;
      window.__dragRow = e.target.closest?.('.tree-item')?.textContent ?? null;
    }, true);
    window.__dragWatched = true;`);

// Lets go of a drag that went wrong, so that later tests can click.
function abandonDrag() {
  xdotool('key', 'Escape');
  xdotool('mouseup', 1);
}

// Drags the row showing fromText with the real pointer onto the folder row
// showing toText, moving the pointer as move(from, to) does once the button
// is down; waits for the page to mark the folder as the drop target, lets go
// and waits for the move's notice. A drag that goes wrong is let go of before
// the failure is thrown.
async function dragRowOnto(app, fromText, toText, move) {
  const from = await screenPoint(app, '.tree-item', fromText);
  const to = await screenPoint(app, '.tree-item', toText);
  await watchDragReports(app);
  xdotool('mousemove', '--sync', from.x, from.y);
  xdotool('mousedown', 1);
  try {
    await move(from, to);
    await app.waitFor(`document.querySelector('.tree-item.drop-target')?.textContent === ${JSON.stringify(toText)}`, {
      what: `the folder ${toText} marked as the drop target`,
    });
  } catch (e) {
    abandonDrag();
    throw e;
  }
  xdotool('mouseup', 1);
  await app.waitForNotice(`已移动到「${toText.slice(1)}」`, { what: 'the move to finish' });
}

const treeItems = (app) =>
  app.executeScript("return [...document.querySelectorAll('.tree-item')].map((e) => e.textContent)");
const activeTitle = "document.querySelector('.tab.active .tab-title')?.textContent";

describe('the workspace in the real window', () => {
  let app;
  let dir;
  let dataHome;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-ws-'));
    dataHome = mkdtempSync(join(tmpdir(), 'vantorel-ws-data-'));
    writeFileSync(join(dir, 'a.md'), '# A\n\nalpha\n');
    mkdirSync(join(dir, 'docs'));
    mkdirSync(join(dir, 'target'));
    // Paragraphs of filler, and the hit alone in its paragraph on line 90,
    // far enough down that it has to be scrolled to.
    const lines = ['# Long'];
    while (lines.length < 140) lines.push(lines.length === 89 ? 'the needle sits here' : lines.length % 2 ? `filler line ${lines.length + 1}` : '');
    writeFileSync(join(dir, 'docs', 'b.md'), lines.join('\n') + '\n');
    app = await launchApp({ dataHome });
  });

  after(async () => {
    if (app) await app.close();
    for (const d of [dir, dataHome]) if (d) rmSync(d, { recursive: true, force: true });
  });

  test('the folder is chosen in the real chooser and shows in the files page', async () => {
    await app.waitFor("document.querySelector('.sidebar-tabs .active')?.textContent === '大纲'", {
      what: 'the outline page at start',
    });
    await app.keepNotices();
    await app.click(await byText(app, '.sidebar-tabs button', '文件'));
    // A real click: the chooser then takes the keyboard as it would for a user.
    const openFolder = async () => {
      const button = await screenPoint(app, '.sidebar-action', '打开文件夹…');
      xdotool('mousemove', button.x, button.y);
      await delay(200);
      xdotool('click', 1);
    };
    await chooseInChooser(openFolder, '选择文件夹', dir);
    await app.waitFor(`document.querySelector('.filetree-root')?.textContent === ${JSON.stringify(basename(dir))}`, {
      what: 'the tree of the chosen folder',
      timeoutMs: 60000,
    }).catch(async (e) => {
      const shown = await app.executeScript("return document.querySelector('.filetree-root')?.title ?? null");
      throw new Error(`${e.message}; the tree shows ${shown}`);
    });
    await app.waitFor("document.querySelectorAll('.tree-item').length === 3");
    assert.deepEqual(await treeItems(app), ['▸docs', '▸target', '·a.md']);
  });

  test('a new document and a new folder are created on disk and listed', async () => {
    await app.click(await byText(app, '.filetree-add', '＋ 文档'));
    await answerPrompt(app, 'new note');
    await app.waitFor(`${activeTitle} === 'new note.md'`, { what: 'the new document in its tab' });
    assert.equal(readFileSync(join(dir, 'new note.md'), 'utf8'), '');
    await app.click(await byText(app, '.filetree-add', '＋ 文件夹'));
    await answerPrompt(app, ' 资料 ');
    await app.waitForNotice('已新建文件夹：资料');
    assert.ok(existsSync(join(dir, '资料')));
    await app.waitFor("[...document.querySelectorAll('.tree-item')].some((e) => e.textContent === '▸资料')");
    // A name with a character Windows refuses creates nothing.
    await app.click(await byText(app, '.filetree-add', '＋ 文件夹'));
    await answerPrompt(app, 'a:b');
    await app.waitFor("document.querySelector('.modal')?.textContent.includes('文件夹名不合法')", {
      what: 'the refusal',
    });
    assert.ok(!existsSync(join(dir, 'a:b')));
    await app.click(await byText(app, '.modal button', '知道了'));
  });

  test('renaming an open file: its tab follows', async () => {
    await app.click(await byText(app, '.tree-item', '·a.md'));
    await app.waitFor(`${activeTitle} === 'a.md'`);
    await rightClick(app, '.tree-item', '·a.md');
    await app.click(await byText(app, '.tree-context-menu button', '重命名…'));
    await answerPrompt(app, 'renamed.md');
    await app.waitFor(`${activeTitle} === 'renamed.md'`, { what: 'the tab to follow the rename' });
    assert.ok(!existsSync(join(dir, 'a.md')));
    assert.equal(readFileSync(join(dir, 'renamed.md'), 'utf8'), '# A\n\nalpha\n');
    await app.waitFor(
      "document.querySelector('.tree-item.active')?.title.endsWith('/renamed.md')",
      { what: 'the renamed file marked as the active one' },
    );
  });

  test('a real drag with the pointer moves the file into a folder; its tab follows', async () => {
    // On a busy machine a report can stay behind: the drag may begin after
    // the pointer came to rest, or its last position is not reported, and the
    // page's last report names a row passed on the way. A user then moves the
    // pointer a little more; so does the test, within the folder's row, until
    // the page has had a report there.
    await dragRowOnto(app, '·renamed.md', '▸target', async (from, to) => {
      for (let i = 1; i <= 12; i++) {
        xdotool('mousemove', '--sync', from.x + 2, Math.round(from.y + ((to.y - from.y) * i) / 12));
        await delay(40);
      }
      for (let i = 1; (await app.executeScript('return window.__dragRow')) !== '▸target'; i++) {
        assert.ok(i <= 300, 'the page never had a report of the drag over the folder');
        xdotool('mousemove', '--sync', to.x + 2 + (i % 3), to.y);
      }
    });
    assert.ok(existsSync(join(dir, 'target', 'renamed.md')));
    assert.ok(!existsSync(join(dir, 'renamed.md')));
    await app.click(await byText(app, '.tree-item', '▸target'));
    await app.waitFor(
      `document.querySelector('.tree-item.active')?.title === ${JSON.stringify(join(dir, 'target', 'renamed.md'))}`,
      { what: 'the open tab to follow the move' },
    );
    assert.equal(await app.executeScript(`return ${activeTitle}`), 'renamed.md');
    // The indent the rows show in the window: 8 px at the root, 13 px more a level.
    const indents = await app.executeScript(
      "return Object.fromEntries([...document.querySelectorAll('.tree-item')].map((e) => [e.textContent, getComputedStyle(e).paddingLeft]))",
    );
    assert.deepEqual([indents['▾target'], indents['·new note.md'], indents['·renamed.md']], ['8px', '8px', '21px']);
  });

  test('a drag that comes to rest on a folder in one move marks the folder and drops into it', async () => {
    await dragRowOnto(app, '▸资料', '▸docs', async (from, to) => {
      // Within its own row until the drag has begun and the page has had a
      // report of it; then one move, and the pointer rests on the folder: the
      // page's one report there is a dragenter alone.
      for (let i = 1; (await app.executeScript('return window.__dragReports')) === 0; i++) {
        assert.ok(i <= 300, 'the page never had a report of the drag');
        xdotool('mousemove', '--sync', from.x + 2 + (i % 2), from.y - Math.min(2 * i, 10));
      }
      xdotool('mousemove', '--sync', to.x, to.y);
      await app.waitFor("window.__dragRow === '▸docs'", { what: "the page's report of the pointer on the folder" });
    });
    assert.ok(existsSync(join(dir, 'docs', '资料')));
    assert.ok(!existsSync(join(dir, '资料')));
  });

  test('deleting puts the file and its .trashinfo into the trash of the data folder and closes its tab', async () => {
    await rightClick(app, '.tree-item', '·new note.md');
    await app.click(await byText(app, '.tree-context-menu button', '删除到回收站'));
    await app.waitFor("document.querySelector('.modal-message')?.textContent === '确定把「new note.md」移到系统回收站吗？若该文档已打开将一并关闭。'");
    await app.click(await app.find('.modal .danger'));
    await app.waitForNotice('已删除 new note.md');
    assert.ok(!existsSync(join(dir, 'new note.md')));
    const trash = join(dataHome, 'Trash');
    assert.ok(existsSync(join(trash, 'files', 'new note.md')));
    const info = readFileSync(join(trash, 'info', 'new note.md.trashinfo'), 'utf8');
    assert.match(info, /^\[Trash Info\]\nPath=.*new%20note\.md\nDeletionDate=/);
    const titles = await app.executeScript("return [...document.querySelectorAll('.tab-title')].map((e) => e.textContent)");
    assert.ok(!titles.includes('new note.md'), `tabs: ${titles}`);
  });

  test('a search hit opens its document and the find bar with the query, the hit in view', async () => {
    await app.click(await byText(app, '.sidebar-tabs button', '搜索'));
    const input = await app.find('.ws-search-box input');
    await app.sendKeys(input, `needle${ENTER}`);
    await app.waitFor("document.querySelector('.ws-search-summary')?.textContent === '1 个文件 · 1 处匹配'", {
      what: 'the search answer',
    });
    assert.equal(
      await app.executeScript("return document.querySelector('.ws-search-hit').title"),
      `${join(dir, 'docs', 'b.md')}:90`,
    );
    await app.click(await app.find('.ws-search-hit'));
    await app.waitFor(`${activeTitle} === 'b.md'`);
    await app.waitFor("document.querySelector('.findbar .find-input')?.value === 'needle'", { what: 'the find bar with the query' });
    await app.waitFor("document.querySelector('.findbar .find-count')?.textContent === '1 / 1'", { what: 'the hit found' });
    // The match is selected in the document and scrolled into view, though
    // the focus stays in the find field.
    const inView = `(() => { const block = [...document.querySelectorAll('.tab-pane.active .ProseMirror p')].find((p) => p.textContent === 'the needle sits here');
      const r = block.getBoundingClientRect(); const area = document.querySelector('.tab-pane.active').getBoundingClientRect();
      return r.top >= area.top && r.bottom <= area.bottom; })()`;
    await app.waitFor(inView, { what: 'the hit in view' });
  });

  test('after a restart the last workspace folder is open again', async () => {
    await app.close();
    app = null;
    app = await launchApp({ dataHome });
    await app.waitFor("document.querySelector('.sidebar-tabs .active')?.textContent === '大纲'");
    await app.click(await byText(app, '.sidebar-tabs button', '文件'));
    await app.waitFor(`document.querySelector('.filetree-root')?.title === ${JSON.stringify(dir)}`, {
      what: 'the remembered folder',
    });
    await app.waitFor("document.querySelectorAll('.tree-item').length === 2", { what: 'the folder listed' });
    assert.deepEqual(await treeItems(app), ['▸docs', '▸target']);
  });
});
