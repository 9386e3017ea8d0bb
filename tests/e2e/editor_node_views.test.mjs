// The editor's node views in the real window: diagram blocks drawn by the
// diagram library in the web view (and a broken one showing why, as text), a
// task box clicked and saved, and a local image shown through the host and
// resized with its handle by real pointer input, then saved.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, ELEMENT, byText, launchWithFiles, openTab as openTabOf, press, solidPng } from './app_helpers.mjs';

const EDITOR = '.tab-pane.active .ProseMirror';

const FILES = {
  'diagrams.md': '# 图\n\n```mermaid\ngraph TD\n  A[开始] --> B[结束]\n```\n\n```mermaid\ngraph TD\n  A --> \n```\n',
  'tasks.md': '# 清单\n\n- [ ] 写代码\n- [ ] 写测试\n\n结尾\n',
  'picture.md': '图片：\n\n![pic](pic.png)\n\n说明\n',
};

describe('node views in the real window', () => {
  let app;
  let dir;
  const path = (name) => join(dir, name);

  const openTab = (name) => openTabOf(app, name);
  const save = async (name) => {
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: `${name} to turn dirty` });
    await press(app, [CTRL], ['s']);
    await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: `${name} to be saved` });
    return readFileSync(path(name), 'utf8');
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-views-'));
    for (const [name, text] of Object.entries(FILES)) writeFileSync(path(name), text);
    writeFileSync(path('pic.png'), solidPng(400, 120, [40, 120, 200]));
    app = await launchWithFiles(Object.keys(FILES).map(path));
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('a diagram block is drawn as SVG; a broken one shows the failure as text', async () => {
    await openTab('diagrams.md');
    await app.waitFor(`document.querySelectorAll('${EDITOR} .mermaid-preview svg').length === 1`, {
      what: 'the diagram drawn',
    });
    await app.waitFor(`document.querySelector('${EDITOR} .mermaid-preview.mermaid-error') !== null`, { what: 'the failure' });
    const look = await app.executeScript(`
      const [good, bad] = document.querySelectorAll('${EDITOR} .mermaid-block');
      const svg = good.querySelector('.mermaid-preview svg');
      const box = svg.getBoundingClientRect();
      return {
        labels: [...svg.querySelectorAll('.nodeLabel, text')].map((e) => e.textContent.trim()).filter(Boolean),
        width: box.width, height: box.height,
        head: good.querySelector('.mermaid-head').textContent,
        sourceShown: getComputedStyle(good.querySelector('pre')).display !== 'none',
        error: bad.querySelector('.mermaid-preview').textContent,
        errorElements: bad.querySelector('.mermaid-preview').children.length,
        errorColour: getComputedStyle(bad.querySelector('.mermaid-preview')).color,
        strays: document.querySelectorAll('body > [id^="dvantorel-mermaid-"]').length,
      };`);
    assert.deepEqual(look.labels.sort(), ['开始', '结束']);
    assert.ok(look.width > 20 && look.height > 40, `the diagram is drawn at ${look.width} × ${look.height}`);
    assert.equal(look.head, 'Mermaid 图表编辑源码');
    assert.equal(look.sourceShown, false);
    assert.match(look.error, /^图表渲染失败：.+（可切换到源码修改）$/s);
    assert.equal(look.errorElements, 0);
    assert.equal(look.errorColour, 'rgb(179, 38, 30)');
    assert.equal(look.strays, 0);
    await app.screenshot('editor-mermaid');

    // The switch shows the source and back, drawing again; the file is untouched.
    await app.click(await byText(app, `${EDITOR} .mermaid-head button`, '编辑源码'));
    await app.waitFor(`getComputedStyle(document.querySelector('${EDITOR} .mermaid-block pre')).display !== 'none'`);
    await app.click(await byText(app, `${EDITOR} .mermaid-head button`, '查看预览'));
    await app.waitFor(`document.querySelectorAll('${EDITOR} .mermaid-preview svg').length === 1`);
    assert.equal(await app.executeScript("return document.querySelector('.tab.active .tab-dirty') === null"), true);
  });

  test('a task box clicked and saved gives [x] in the file and changes nothing else', async () => {
    await openTab('tasks.md');
    // The focus is elsewhere, as after a click on the tab strip: the box
    // gives it to the editor.
    await app.executeScript('document.activeElement?.blur()');
    const box = await app.find(`${EDITOR} li.task-item input.task-checkbox`);
    await app.click(box);
    await app.waitFor(`document.querySelector('${EDITOR} li.task-item').dataset.checked === 'true'`);
    const look = await app.executeScript(`
      const [done, open] = document.querySelectorAll('${EDITOR} li.task-item');
      const box = done.querySelector('.task-checkbox').getBoundingClientRect();
      const text = done.querySelector('p').getBoundingClientRect();
      return { box: [box.width, box.height], gap: text.left - box.right, sameRow: text.top < box.bottom,
        colours: [getComputedStyle(done.querySelector('p')).color, getComputedStyle(open.querySelector('p')).color] };`);
    assert.deepEqual(look.box, [15, 15]);
    assert.ok(look.sameRow && look.gap >= 0 && look.gap < 10, JSON.stringify(look));
    assert.notEqual(look.colours[0], look.colours[1], 'a done item is drawn dimmed');
    await app.screenshot('editor-tasks');
    assert.equal(await save('tasks.md'), FILES['tasks.md'].replace('- [ ] 写代码', '- [x] 写代码'));
    assert.equal(
      await app.executeScript(`return document.activeElement === document.querySelector('${EDITOR}')`),
      true,
      'the editor keeps the focus',
    );
  });

  test('a local image is shown and its handle, dragged 100 px left, stores the width', async () => {
    await openTab('picture.md');
    await app.waitFor(`document.querySelector('${EDITOR} .img-wrap img')?.src.startsWith('data:image/png;base64,')`, {
      what: 'the local image resolved',
    });
    await app.waitFor(`document.querySelector('${EDITOR} .img-wrap img').getBoundingClientRect().width === 400`);
    const img = await app.find(`${EDITOR} .img-wrap img`);
    await app.click(img);
    await app.waitFor(`document.querySelector('${EDITOR} .img-wrap').classList.contains('ProseMirror-selectednode')`);
    const handle = await app.find(`${EDITOR} .img-resize-handle`);
    await app.cmd('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: { [ELEMENT]: handle }, x: 0, y: 0, duration: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', origin: 'pointer', x: -40, y: 0, duration: 50 },
            { type: 'pointerMove', origin: 'pointer', x: -60, y: 5, duration: 50 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await app.cmd('DELETE', '/actions');
    await app.waitFor(`document.querySelector('${EDITOR} .img-wrap img').style.width === '300px'`, { what: 'the new width' });
    await app.screenshot('editor-image-resized');
    assert.equal(await save('picture.md'), '图片：\n\n<img src="pic.png" alt="pic" width="300">\n\n说明\n');
    assert.equal(
      await app.executeScript(`return document.querySelector('${EDITOR} .img-wrap').classList.contains('ProseMirror-selectednode')`),
      true,
      'the image stays selected',
    );
  });
});
