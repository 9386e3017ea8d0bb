// The real app under Xvfb: the editor's context menu opened with a real
// right click on an image, resizing the image through its dialog into the
// saved file, inserting an image through the menu and the native file
// chooser, uploading one image from the menu and the rest from the status
// bar's button to the local S3-compatible server.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { CTRL, byText, chooseInChooser, delay, menu, press, setInput, squarePng, startLocalS3, xdotool } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

// A real right click with the pointer on the middle of the element.
async function rightClick(app, selector) {
  const p = await app.executeScript(
    `const el = document.querySelector(${JSON.stringify(selector)});
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), w: r.width, h: r.height };`,
  );
  assert.ok(p.w > 4 && p.h > 4, `the element ${selector} has no area to click: ${JSON.stringify(p)}`);
  const win = await app.cmd('GET', '/window/rect');
  // (--sync would wait for ever when the pointer is there already)
  xdotool('mousemove', win.x + p.x, win.y + p.y);
  await delay(300);
  xdotool('click', 3);
  await app.waitFor("document.querySelector('.editor-context-menu') !== null", { what: 'the editor context menu' });
}

const menuLabels = (app) =>
  app.executeScript(
    "return [...document.querySelectorAll('.editor-context-menu > *')].map((e) => e.classList.contains('tree-menu-divider') ? '—' : e.textContent)",
  );

async function chooseInMenu(app, label) {
  await app.click(await byText(app, '.editor-context-menu button', label));
  await app.waitFor("document.querySelector('.editor-context-menu') === null", { what: 'the menu to close' });
}

const uploadButton = "document.querySelector('.status-upload-btn')?.textContent ?? null";

async function save(app) {
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab to turn dirty' });
  await press(app, [CTRL], 's');
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the tab to turn clean' });
}

test('context menu, image dialogs, inserting and uploading images in one run of the app', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vt-ctx-images-'));
  cleanups.push(() => rmSync(root, { recursive: true, force: true }));
  const docs = join(root, 'docs');
  mkdirSync(docs);
  const doc = join(docs, 'doc.md');
  const picture = squarePng(120, [40, 120, 200]);
  const inserted = squarePng(90, [200, 80, 40]);
  writeFileSync(join(docs, 'pic.png'), picture);
  writeFileSync(join(root, 'insert me.png'), inserted);
  writeFileSync(doc, 'first line\n\n![pic](pic.png)\n\nlast line\n');

  const app = await launchApp({ files: [doc] });
  cleanups.push(() => app.close());
  const IMG = '.tab-pane.active .ProseMirror img[alt="pic"]';
  await app.waitFor(`document.querySelector(${JSON.stringify(IMG)}) !== null`, { what: 'the image in the editor' });
  await app.keepNotices();
  // Give the image its box even where the page cannot load the file itself.
  await app.executeScript(`const i = document.querySelector(${JSON.stringify(IMG)}); if (!i.naturalWidth) { i.style.minWidth = '80px'; i.style.minHeight = '60px'; i.style.display = 'inline-block'; }`);

  // The status bar counts the local image.
  await app.waitFor(`${uploadButton} === '上传图片到 S3（1 张未传）'`, { what: 'the upload button with one image' });

  // A right click on text offers the text menu; cut and copy wait for a selection.
  await rightClick(app, '.tab-pane.active .ProseMirror p');
  assert.deepEqual(await menuLabels(app), [
    '剪切', '复制', '粘贴', '全选', '—', '加粗', '斜体', '删除线', '行内代码', '超链接…', '—', '源码模式',
  ]);
  assert.deepEqual(
    await app.executeScript("return [...document.querySelectorAll('.editor-context-menu button')].filter((b) => b.disabled).map((b) => b.textContent)"),
    ['剪切', '复制'],
  );
  await press(app, [], '\uE00C'); // Escape
  await app.waitFor("document.querySelector('.editor-context-menu') === null", { what: 'Escape to close the menu' });

  // A right click on the image: the image menu, with the upload for a local file.
  await rightClick(app, IMG);
  assert.deepEqual(await menuLabels(app), ['超链接…', '调整图片大小…', '上传到 S3', '—', '剪切', '复制', '粘贴']);
  await app.screenshot('editor-context-menu');
  await chooseInMenu(app, '调整图片大小…');
  await app.waitFor("document.querySelector('.modal h3')?.textContent === '调整图片大小'", { what: 'the size dialog' });
  await app.screenshot('image-size-dialog');
  await setInput(app, '.modal input', '300');
  await app.click(await byText(app, '.modal-actions button', '确定'));
  await app.waitForNotice('图片大小已更新', { what: 'the size notice' });
  await save(app);
  assert.match(readFileSync(doc, 'utf8'), /<img src="pic\.png" alt="pic" width="300">/);

  // 编辑 › 粘贴 takes the clipboard's text as plain text at the cursor.
  await app.click(await byText(app, '.tab-pane.active .ProseMirror p', 'last line'));
  await press(app, [], '\uE011'); // Home
  await press(app, ['\uE008'], '\uE010'); // Shift+End
  await press(app, [CTRL], 'c');
  await app.click(await byText(app, '.tab-pane.active .ProseMirror p', 'first line'));
  await press(app, [], '\uE010'); // End
  await press(app, [], ' **');
  await menu(app, '编辑', '粘贴');
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror p')?.textContent === 'first line **last line'", {
    what: 'the pasted text',
  });

  // 图片… inserts a chosen file through the asset folder.
  await app.click(await byText(app, '.tab-pane.active .ProseMirror p', 'last line'));
  await chooseInChooser(() => menu(app, '格式', '图片…'), '^打开$', join(root, 'insert me.png'));
  const NEW = '.tab-pane.active .ProseMirror img[alt="insert me.png"]';
  await app.waitFor(`document.querySelector(${JSON.stringify(NEW)}) !== null`, { what: 'the inserted image' });
  assert.deepEqual([...readFileSync(join(docs, 'doc.assets', 'insert me.png'))], [...inserted]);
  // The image view draws a local file through the host; the document's own source is its data-src.
  const newSrc = await app.executeScript(`return document.querySelector(${JSON.stringify(NEW)}).dataset.src`);
  assert.equal(decodeURI(newSrc), 'doc.assets/insert me.png');
  // Both local images count, the sized one as well.
  await app.waitFor(`${uploadButton} === '上传图片到 S3（2 张未传）'`, { what: 'the upload button with two images' });

  // Uploading needs settings first: the dialog opens with its notice.
  await app.executeScript(`const i = document.querySelector(${JSON.stringify(NEW)}); if (!i.naturalWidth) { i.style.minWidth = '80px'; i.style.minHeight = '60px'; i.style.display = 'inline-block'; }`);
  await rightClick(app, NEW);
  await chooseInMenu(app, '上传到 S3');
  await app.waitForNotice('先把 S3 配置填好，再上传图片', { what: 'the notice to fill the settings' });
  await app.waitFor("document.querySelector('input[name=secretKey]') !== null", { what: 'the settings dialog' });
  const { endpoint, stop: stopS3 } = await startLocalS3();
  cleanups.push(stopS3);
  await setInput(app, 'input[name=endpoint]', endpoint);
  await setInput(app, 'input[name=region]', 'us-east-1');
  await setInput(app, 'input[name=bucket]', 'bucket');
  await setInput(app, 'input[name=accessKey]', 'S3RVER');
  await setInput(app, 'input[name=secretKey]', 'S3RVER');
  await app.click(await byText(app, '.modal-actions button', '保存'));
  // The settings are in use once they are saved (the secret first, then the rest).
  await app.waitForNotice(/^S3 设置已保存/, { what: 'the saved notice' });

  // One image from the menu: its reference becomes the uploaded address.
  await rightClick(app, NEW);
  await chooseInMenu(app, '上传到 S3');
  await app.waitForNotice('图片已上传到 S3，引用已更新', { what: 'the uploaded notice' });
  const url = await app.executeScript(`return document.querySelector(${JSON.stringify(NEW)}).dataset.src`);
  assert.ok(url.startsWith(`${endpoint}/bucket/`), url);
  assert.deepEqual([...new Uint8Array(await (await fetch(url)).arrayBuffer())], [...inserted]);
  await app.waitFor(`${uploadButton} === '上传图片到 S3（1 张未传）'`, { what: 'the count after one upload' });

  // The status bar's button uploads the rest, and goes away.
  await app.click(await app.find('.status-upload-btn'));
  await app.waitFor("document.querySelector('.upload-progress-line')?.textContent === '完成：成功 1 张，失败 0 张。'", {
    what: 'the batch summary',
  });
  await app.click(await byText(app, '.modal-actions button', '关闭'));
  await app.waitFor(`${uploadButton} === null`, { what: 'the upload button to go' });
  await save(app);
  const saved = readFileSync(doc, 'utf8');
  assert.ok(!saved.includes('](doc.assets/') && !saved.includes('src="pic.png"'), saved);
  assert.match(saved, new RegExp(`<img src="${endpoint}/bucket/[^"]+" alt="pic" width="300">`));
  assert.ok(existsSync(join(docs, 'doc.assets', 'insert me.png')));
});
