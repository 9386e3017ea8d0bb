// Writing lists and blocks in the real window as a writer does, with real
// key events: what is typed is saved as the Markdown a writer would have
// typed by hand. A list typed in the editor is tight (no blank line between
// its items, no paragraph per item in the export), a tight list read from a
// file stays tight; Enter after a typed rule adds no empty line to the file.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, byText, menu, press } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';
const ENTER = '\uE007';
const TAB = '\uE004';
const END = '\uE010';

// Each case: the file it starts from, what the writer does in it, and the file saved.
const CASES = [
  {
    name: 'task list typed',
    start: '',
    steps: [['keys', '- [ ] '], ['text', '写代码'], ['keys', ENTER], ['text', '写测试']],
    saved: '- [ ] 写代码\n- [ ] 写测试\n',
  },
  {
    name: 'bullet list typed',
    start: '',
    steps: [['keys', '- '], ['text', '一'], ['keys', ENTER], ['text', '二'], ['keys', ENTER], ['text', '三']],
    saved: '- 一\n- 二\n- 三\n',
  },
  {
    name: 'ordered list typed',
    start: '',
    steps: [['keys', '1. '], ['text', '一'], ['keys', ENTER], ['text', '二']],
    saved: '1. 一\n2. 二\n',
  },
  {
    name: 'nested list typed',
    start: '',
    steps: [['keys', '- '], ['text', '外'], ['keys', ENTER + TAB], ['text', '内'], ['keys', ENTER], ['text', '内二']],
    saved: '- 外\n  - 内\n  - 内二\n',
  },
  {
    name: 'paragraphs made a bullet list',
    start: '甲\n\n乙\n',
    steps: [['selectAll'], ['menu', '段落', '无序列表'], ['end'], ['keys', ENTER], ['text', '丙']],
    saved: '- 甲\n- 乙\n- 丙\n',
  },
  {
    name: 'tight list read from the file stays tight',
    start: '- a\n- b\n',
    steps: [['end'], ['keys', ENTER + 'c']],
    saved: '- a\n- b\n- c\n',
  },
  {
    name: 'loose list read from the file stays loose',
    start: '- a\n\n- b\n',
    steps: [['end'], ['keys', ENTER + 'c']],
    saved: '- a\n\n- b\n\n- c\n',
  },
  {
    name: 'Enter after a typed rule',
    start: '',
    steps: [['text', '上文'], ['keys', ENTER + '---' + ENTER + 'below']],
    saved: '上文\n\n***\n\nbelow\n',
  },
];

describe('lists and blocks a writer types', () => {
  let app;
  let dir;
  const file = (i) => join(dir, `case${i}.md`);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-writing-'));
    CASES.forEach((c, i) => writeFileSync(file(i), c.start));
    app = await launchApp({ files: CASES.map((_, i) => file(i)) });
    await app.waitFor(`document.querySelectorAll('.tab-title').length > ${CASES.length}`, { what: 'every file in a tab', timeoutMs: 30000 });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const run = async ([kind, a, b]) => {
    if (kind === 'keys') await press(app, [], [...a]);
    else if (kind === 'text') await app.sendKeys(await app.find(EDITOR), a);
    else if (kind === 'selectAll') await press(app, [CTRL], ['a']);
    else if (kind === 'menu') await menu(app, a, b);
    else if (kind === 'end') await press(app, [CTRL], [END]);
  };

  CASES.forEach((c, i) => {
    test(c.name, async () => {
      const name = `case${i}.md`;
      await app.click(await byText(app, '.tab-title', name));
      await app.waitFor(`document.querySelector('.tab.active .tab-title')?.textContent === '${name}'`);
      await app.waitFor(`document.querySelector('${EDITOR}') !== null`);
      await app.click(await app.find(EDITOR));
      await press(app, [CTRL], [END]);
      for (const step of c.steps) await run(step);
      await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the edit to mark the tab' });
      await press(app, [CTRL], ['s']);
      await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the save' });
      assert.equal(readFileSync(file(i), 'utf8'), c.saved);
    });
  });

  test('a typed task item shows its box on the line of its text', async () => {
    await app.click(await byText(app, '.tab-title', 'case0.md'));
    await app.waitFor(`document.querySelectorAll('${EDITOR} li.task-item').length === 2`);
    const rows = await app.executeScript(`
      return [...document.querySelectorAll('${EDITOR} li.task-item')].map((li) => {
        const box = li.querySelector('.task-checkbox').getBoundingClientRect();
        const text = li.querySelector('p').getBoundingClientRect();
        return { overlap: Math.min(box.bottom, text.bottom) - Math.max(box.top, text.top), boxLeftOfText: box.right <= text.left + 1 };
      });`);
    for (const r of rows) {
      assert.ok(r.overlap > 0, 'the box stands beside its text, not above it');
      assert.ok(r.boxLeftOfText);
    }
    await app.screenshot('writing-task-list');
  });
});
