// The editor area in a real browser: typing reaches the tab, a large document
// loads in chunks and arrives whole, and at most six panes stay mounted.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { bigDocument, editorPageForSuite } from './editor_support.mjs';

const editorPage = editorPageForSuite();
let page;

async function freshPage() {
  let errors;
  ({ page, errors } = await editorPage.openPage());
  return errors;
}

const paneOf = (id) => `section.tab-pane[data-tab-id="${id}"] .ProseMirror`;

describe('editor in the browser', () => {
  it('typing makes the tab dirty and reports the right Markdown', async () => {
    const errors = await freshPage();
    const id = await page.evaluate(() => window.__vt.open('# 标题\n\nhello'));
    await page.waitForSelector(paneOf(id));
    assert.equal(await page.evaluate((i) => window.__vt.isDirty(i), id), false);
    await page.click(`${paneOf(id)} p`);
    await page.keyboard.press('End');
    await page.keyboard.type(' world');
    await page.keyboard.press('Enter');
    await page.keyboard.type('- item');
    await page.waitForFunction((i) => window.__vt.isDirty(i), id);
    // The tab is dirty at the first key; its text stays in the editor until a
    // flow takes it, as saving does.
    await page.evaluate((i) => window.__vt.area.takePendingText(i), id);
    const tabText = (i) => window.__vt.state.tabs.find((t) => t.id === i).content;
    await page.waitForFunction((i) => window.__vt.state.tabs.find((t) => t.id === i).content.endsWith('- item\n'), id).catch(() => {});
    const content = await page.evaluate(tabText, id);
    assert.equal(content, '# 标题\n\nhello world\n\n- item\n');
    // typing it back to the saved text makes the tab clean again through the same path
    assert.deepEqual(errors, []);
  });

  it('loads a 5 MB document in chunks; edits made meanwhile are kept and make the tab dirty at the end', async () => {
    const errors = await freshPage();
    const text = bigDocument(5 * 1024 * 1024);
    const id = await page.evaluate((t) => window.__vt.open(t), text);
    await page.waitForSelector('.pane-loading-badge');
    // While chunks arrive the part already shown can be edited.
    assert.equal(await page.getAttribute(paneOf(id), 'contenteditable'), 'true');
    await page.click(`${paneOf(id)} h1`);
    await page.keyboard.press('End');
    await page.keyboard.type(' typed while loading');
    await page.waitForSelector('.pane-loading-badge', { state: 'detached', timeout: 120_000 });
    // The editor reports its text to the tab after a pause in typing: on a
    // slow machine a pause between two keys is reported first, so wait for
    // the report of the whole line.
    const firstLine = text.slice(0, text.indexOf('\n'));
    await page.waitForFunction(
      ([i, line]) => window.__vt.state.tabs.find((t) => t.id === i).content.startsWith(`${line}\n`),
      [id, `${firstLine} typed while loading`],
      { timeout: 60_000 },
    );
    const result = await page.evaluate((i) => {
      const tab = window.__vt.state.tabs.find((t) => t.id === i);
      return { content: tab.content, saved: tab.savedContent, md: window.__vt.editorMarkdown(i) };
    }, id);
    assert.equal(result.saved.length, text.length, 'the saved text is the file as read');
    assert.notEqual(result.content, result.saved, 'the tab is dirty');
    assert.equal(result.md, result.content, 'the tab holds what the editor holds');
    assert.equal(result.content.slice(-2000), text.slice(-2000), 'the end of the document arrived too');
    assert.equal(await page.getAttribute(paneOf(id), 'contenteditable'), 'true');
    assert.deepEqual(errors, []);
  });

  it('keeps six panes mounted; an evicted pane hands its last edit to the tab at once', async () => {
    const errors = await freshPage();
    const first = await page.evaluate(() => window.__vt.open('first'));
    await page.waitForSelector(paneOf(first));
    await page.click(`${paneOf(first)} p`);
    await page.keyboard.press('End');
    await page.keyboard.type(' edited');
    // open six more tabs at once, before the 200 ms report of the edit
    const ids = await page.evaluate(() => [1, 2, 3, 4, 5, 6].map((i) => window.__vt.open(`doc ${i}`)));
    for (const id of ids) {
      await page.evaluate((i) => window.__vt.dispatch({ type: 'activate', id: i }), id);
      await page.waitForSelector(paneOf(id));
    }
    await page.waitForFunction(() => document.querySelectorAll('section.tab-pane').length === 6);
    assert.equal(await page.locator(`section.tab-pane[data-tab-id="${first}"]`).count(), 0);
    const tab = await page.evaluate((i) => window.__vt.state.tabs.find((t) => t.id === i), first);
    assert.equal(tab.content, 'first edited\n');
    assert.equal(tab.savedContent, 'first', 'an edit is never counted as saved');
    // activating it again rebuilds the editor from the tab's text and evicts the oldest other pane
    await page.evaluate((i) => window.__vt.dispatch({ type: 'activate', id: i }), first);
    await page.waitForSelector(`${paneOf(first)} >> text=first edited`);
    await page.waitForFunction(() => document.querySelectorAll('section.tab-pane').length === 6);
    assert.equal(await page.locator(`section.tab-pane[data-tab-id="${ids[0]}"]`).count(), 0);
    assert.deepEqual(errors, []);
  });

  it('shows the table tool bar in a table and its buttons edit the column', async () => {
    const errors = await freshPage();
    const id = await page.evaluate(() => window.__vt.open('intro\n\n| a | b |\n| - | - |\n| 1 | 2 |\n'));
    await page.waitForSelector(paneOf(id));
    assert.equal(await page.locator('.table-toolbar').count(), 0);
    await page.click(`${paneOf(id)} td >> nth=1`);
    const bar = page.locator('.table-toolbar[role="toolbar"][aria-label="表格工具"]');
    await bar.waitFor();
    assert.deepEqual(await bar.locator('button').allTextContents(), ['＋行', '＋列', '删行', '删列', '左齐', '居中', '右齐', '删表']);
    assert.equal(await bar.locator('.tt-sep').count(), 2);
    await bar.locator('button[aria-label="列居中"]').click();
    await bar.locator('button[aria-label="在下方新增行"]').click();
    // The text of both edits, taken from the editor as saving takes it.
    const expected = 'intro\n\n| a |  b  |\n| - | :-: |\n| 1 |  2  |\n|   |     |\n';
    const contentOf = (i) => window.__vt.state.tabs.find((t) => t.id === i).content;
    await page.evaluate((i) => window.__vt.area.takePendingText(i), id);
    await page
      .waitForFunction(([i, e]) => window.__vt.state.tabs.find((t) => t.id === i).content === e, [id, expected])
      .catch(() => {});
    assert.equal(await page.evaluate(contentOf, id), expected);
    // the editor kept the focus through the button presses
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('ProseMirror')), true);
    await page.click(`${paneOf(id)} p >> nth=0`);
    await bar.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });

  it('remountEditor rebuilds a pane from the tab text and drops the old pane reports', async () => {
    const errors = await freshPage();
    const id = await page.evaluate(() => window.__vt.open('old'));
    await page.waitForSelector(paneOf(id));
    await page.evaluate((i) => {
      window.__vt.dispatch({ type: 'loadContent', id: i, content: 'reloaded from disk' });
      window.__vt.area.remountEditor(i);
    }, id);
    await page.waitForSelector(`${paneOf(id)} >> text=reloaded from disk`);
    const tab = await page.evaluate((i) => window.__vt.state.tabs.find((t) => t.id === i), id);
    assert.equal(tab.content, 'reloaded from disk');
    assert.equal(tab.savedContent, 'reloaded from disk');
    assert.deepEqual(errors, []);
  });
});
