// The real app under Xvfb with the real clipboard (xclip) and a real drag
// from another program: pictures pasted with Ctrl+V and from the Edit menu
// land in the asset folder, the menu's paste reads the clipboard through the
// host, copy as HTML writes both kinds there, and pasted HTML leaves no
// page-local or data address in the saved file.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { CTRL, byText, delay, menu, press, setInput, solidPng, until, waitForWindow, xdotool } from './app_helpers.mjs';
import { freshDataHome, launchApp } from './lib/app.mjs';

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

// Puts bytes of one kind on the clipboard; xclip keeps serving them in the
// background until another owner takes the clipboard.
function setClipboard(type, bytes) {
  // (its background half keeps no pipe of ours open)
  execFileSync('xclip', ['-selection', 'clipboard', '-t', type, '-i'], { input: bytes, stdio: ['pipe', 'ignore', 'ignore'], timeout: 10000 });
}
const clipboardOut = (type) => execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', type], { timeout: 10000 }).toString();

const EDITOR = '.tab-pane.active .ProseMirror';

async function save(app) {
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab to turn dirty' });
  await press(app, [CTRL], 's');
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the tab to turn clean' });
}

// Puts the cursor at the end of the last paragraph.
async function cursorAtEnd(app) {
  await app.executeScript(`[...document.querySelectorAll(${JSON.stringify(EDITOR + ' p')})].pop().scrollIntoView({ block: 'center' })`);
  const ref = await app.executeScript(`return [...document.querySelectorAll(${JSON.stringify(EDITOR + ' p')})].pop()`);
  await app.click(Object.values(ref)[0]);
  await press(app, [CTRL], '\uE010'); // Ctrl+End
}

// The document's images (the editor draws separator images of its own).
const IMAGES = `document.querySelectorAll(${JSON.stringify(EDITOR + ' img:not(.ProseMirror-separator)')}).length`;

async function launchWith(content) {
  const root = mkdtempSync(join(tmpdir(), 'vt-clipboard-'));
  cleanups.push(() => rmSync(root, { recursive: true, force: true }));
  const doc = join(root, 'doc.md');
  writeFileSync(doc, content);
  const app = await launchApp({ files: [doc] });
  cleanups.push(() => app.close());
  await app.waitFor(`document.querySelector(${JSON.stringify(EDITOR + ' p')}) !== null`, { what: 'the document in the editor', timeoutMs: 60000 });
  await app.keepNotices();
  return { app, root, doc, assets: join(root, 'doc.assets') };
}

test('a picture pasted with Ctrl+V or from the Edit menu is stored beside the document, never as a blob address', async () => {
  const { app, doc, assets } = await launchWith('# 图片\n\n第一段\n');
  const green = solidPng(7, 5, [0, 200, 0]);
  setClipboard('image/png', green);

  await cursorAtEnd(app);
  await press(app, [CTRL], 'v');
  await app.waitFor(`${IMAGES} === 1`, { what: 'the pasted image' });
  await save(app);
  let text = readFileSync(doc, 'utf8');
  assert.doesNotMatch(text, /blob:|data:/);
  const first = /!\[[^\]]*\]\(doc\.assets\/(image-\d+\.png)\)/.exec(text);
  assert.ok(first, `no stored image in ${JSON.stringify(text)}`);
  assert.deepEqual(readFileSync(join(assets, first[1])), green);

  // 编辑 › 粘贴 with a picture on the clipboard does the same.
  const red = solidPng(3, 9, [220, 0, 0]);
  setClipboard('image/png', red);
  await cursorAtEnd(app);
  await menu(app, '编辑', '粘贴');
  await app.waitFor(`${IMAGES} === 2`, { what: 'the image pasted from the menu' });
  await save(app);
  text = readFileSync(doc, 'utf8');
  assert.doesNotMatch(text, /blob:|data:/);
  const names = [...text.matchAll(/\]\(doc\.assets\/(image-\d+(?:-\d+)?\.png)\)/g)].map((m) => m[1]);
  assert.equal(names.length, 2, text);
  assert.deepEqual(readFileSync(join(assets, names[1])), red);
  assert.deepEqual(readdirSync(assets).sort(), [...names].sort());
  await app.screenshot('clipboard-pasted-pictures');
});

test('the Edit menu and the context menu paste what another program put on the clipboard', async () => {
  const { app, doc } = await launchWith('# 粘贴\n\n开头\n');
  setClipboard('UTF8_STRING', Buffer.from('第一行 **不是粗体**\n第二行'));
  await cursorAtEnd(app);
  await menu(app, '编辑', '粘贴');
  await app.waitFor(`[...document.querySelectorAll(${JSON.stringify(EDITOR + ' p')})].some((p) => p.textContent === '第二行')`, { what: 'the menu paste' });

  // The context menu's 粘贴, with HTML only on the clipboard: through the
  // paste conversion, as Ctrl+V pastes HTML.
  setClipboard('text/html', Buffer.from('<p>网页里的<strong>粗体</strong></p>'));
  await cursorAtEnd(app);
  const p = await app.executeScript(
    `const el = [...document.querySelectorAll(${JSON.stringify(EDITOR + ' p')})].pop(); const r = el.getBoundingClientRect(); return { x: Math.round(r.left + 5), y: Math.round(r.top + r.height / 2) };`,
  );
  const win = await app.cmd('GET', '/window/rect');
  execFileSync('xdotool', ['mousemove', String(win.x + p.x), String(win.y + p.y)]);
  await delay(200);
  execFileSync('xdotool', ['click', '3']);
  await app.click(await byText(app, '.editor-context-menu button', '粘贴'));
  await app.waitFor(`document.querySelector(${JSON.stringify(EDITOR + ' strong')})?.textContent === '粗体'`, { what: 'the HTML pasted from the context menu' });
  await save(app);
  const text = readFileSync(doc, 'utf8');
  assert.match(text, /第一行 \\\*\\\*不是粗体\\\*\\\*|第一行 \*\*不是粗体\*\*/);
  assert.match(text, /\*\*粗体\*\*/);

  // Source mode takes the clipboard's text at its cursor.
  setClipboard('UTF8_STRING', Buffer.from('源码里粘贴'));
  await menu(app, '视图', '源代码模式');
  await app.waitFor("document.querySelector('.source-cm .cm-content') !== null", { what: 'the source editor' });
  await app.click(Object.values(await app.executeScript("return document.querySelector('.source-cm .cm-content')"))[0]);
  await press(app, [CTRL], '\uE010');
  await menu(app, '编辑', '粘贴');
  await app.waitFor("document.querySelector('.source-cm .cm-content').textContent.includes('源码里粘贴')", { what: 'the paste in source mode' });
});

test('copy as HTML writes the rendered page and the Markdown to the clipboard', async () => {
  const { app } = await launchWith('# 复制\n\n一段 **粗体** 文字\n\n```mermaid\ngraph TD\n  A-->B\n```\n');
  setClipboard('UTF8_STRING', Buffer.from('old'));
  await menu(app, '文件', '导出…');
  await app.click(await byText(app, '.export-choices button', '复制为 HTML（粘贴到公众号/网页编辑器）'));
  await app.waitForNotice(/^已复制为 HTML/, { what: 'the copied notice', timeoutMs: 60000 });
  assert.equal(await app.executeScript("return document.querySelector('.modal') === null"), true, 'no error dialog');
  assert.match(clipboardOut('text/html'), /<strong>粗体<\/strong>/);
  assert.match(clipboardOut('UTF8_STRING'), /一段 \*\*粗体\*\* 文字/);
});

test('pasted HTML keeps no page-local or non-image data address; inline pictures become files', async () => {
  const { app, doc, assets } = await launchWith('# HTML\n\n开头\n');
  const png = solidPng(4, 4, [0, 0, 230]);
  const html =
    '<p>链接<a href="data:text/html,%3Cscript%3Ealert(1)%3C/script%3E">点我</a>和' +
    '<img src="blob:https://elsewhere.example/1234" alt="gone">以及' +
    `<img src="data:image/png;base64,${png.toString('base64')}" alt="inline"></p>`;
  setClipboard('text/html', Buffer.from(html));
  await cursorAtEnd(app);
  await press(app, [CTRL], 'v');
  await app.waitFor(`document.querySelector(${JSON.stringify(EDITOR + ' img[alt="inline"]')}) !== null`, { what: 'the pasted HTML' });
  await save(app);
  const text = readFileSync(doc, 'utf8');
  assert.doesNotMatch(text, /blob:|data:/, text);
  assert.match(text, /点我/);
  const stored = /!\[inline\]\(doc\.assets\/([^)]+)\)/.exec(text);
  assert.ok(stored, text);
  assert.ok(existsSync(join(assets, stored[1])));
  assert.deepEqual(readFileSync(join(assets, stored[1])), png);
});

// Starts the other program's window offering the addresses for dragging.
async function startDragSource(uris) {
  const child = spawn('/usr/bin/python3', [join(import.meta.dirname, 'lib', 'drag_source.py'), ...uris], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanups.push(() => child.kill());
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const [win] = await waitForWindow('^vt-drag-source$');
  return { win, drags: () => out.split('\n').filter((l) => l === 'drag-end').length };
}

// Drags with the real pointer from the middle of the window `win` to the point
// (x, y) of the screen, in small steps as a hand would.
async function dragTo(win, x, y) {
  const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', win).trim().split('\n').map((l) => l.split('=')));
  const sx = Number(g.X) + Math.round(Number(g.WIDTH) / 2);
  const sy = Number(g.Y) + Math.round(Number(g.HEIGHT) / 2);
  xdotool('mousemove', sx, sy);
  await delay(150);
  xdotool('mousedown', 1);
  for (let i = 1; i <= 20; i++) {
    xdotool('mousemove', Math.round(sx + ((x - sx) * i) / 20), Math.round(sy + ((y - sy) * i) / 20));
    await delay(40);
  }
  xdotool('mousemove', x + 2, y);
  await delay(200);
  xdotool('mouseup', 1);
}

test('a picture dragged from a file manager is stored beside the document', async () => {
  const { app, root, doc, assets } = await launchWith('# 拖放\n\n第一段\n\n最后一段\n');
  const pics = join(root, '图片 素材');
  mkdirSync(pics);
  const green = solidPng(6, 6, [0, 200, 0]);
  writeFileSync(join(pics, 'green pic.png'), green);
  writeFileSync(join(pics, 'notes.txt'), 'not a picture');
  const uri = (name) => 'file://' + encodeURI(join(pics, name)).replace(/#/g, '%23');
  const source = await startDragSource([uri('green pic.png'), uri('notes.txt')]);

  const p = await app.executeScript(
    `const r = [...document.querySelectorAll(${JSON.stringify(EDITOR + ' p')})].pop().getBoundingClientRect(); return { x: Math.round(r.left + 10), y: Math.round(r.top + r.height / 2) };`,
  );
  const win = await app.cmd('GET', '/window/rect');
  await dragTo(source.win, win.x + p.x, win.y + p.y);
  await app.waitFor(`document.querySelector(${JSON.stringify(EDITOR + ' img[alt="green pic.png"]')}) !== null`, { what: 'the dropped picture' });
  await save(app);
  const text = readFileSync(doc, 'utf8');
  assert.doesNotMatch(text, /file:|blob:|data:/, text);
  assert.match(text, /!\[green pic\.png\]\(<?doc\.assets\/green pic\.png>?\)/);
  assert.deepEqual(readFileSync(join(assets, 'green pic.png')), green);
  assert.deepEqual(readdirSync(assets), ['green pic.png']);
  await app.screenshot('clipboard-dropped-picture');
});

test('without a credential store the S3 dialog says the secret is kept for this run, and a later upload says it is gone', async () => {
  // The app runs without a session bus here, so no credential store answers.
  const dataHome = freshDataHome();
  cleanups.push(() => rmSync(dataHome, { recursive: true, force: true }));
  const root = mkdtempSync(join(tmpdir(), 'vt-s3-secret-'));
  cleanups.push(() => rmSync(root, { recursive: true, force: true }));
  const doc = join(root, 'doc.md');
  writeFileSync(doc, '# S3\n\n正文\n');

  let app = await launchApp({ files: [doc], dataHome });
  await app.waitFor(`document.querySelector(${JSON.stringify(EDITOR + ' p')}) !== null`, { what: 'the document', timeoutMs: 60000 });
  await menu(app, '文件', 'S3 上传设置…');
  await app.waitFor("document.querySelector('.s3-settings input[name=bucket]') !== null", { what: 'the S3 dialog' });
  for (const [name, value] of [['endpoint', 'http://127.0.0.1:9'], ['region', 'us-east-1'], ['bucket', 'pics'], ['accessKey', 'AK'], ['secretKey', 'SK-secret']]) {
    await setInput(app, `.s3-settings input[name=${name}]`, value);
  }
  await app.executeScript("document.querySelector('.s3-settings input[name=autoUpload]').click()");
  await app.click(await byText(app, '.s3-settings .modal-actions button', '保存'));
  await app.waitFor("document.querySelector('.s3-settings') === null", { what: 'the dialog to close' });
  await menu(app, '文件', 'S3 上传设置…');
  const placeholder = await app.waitFor(
    "document.querySelector('.s3-settings input[name=secretKey]')?.placeholder || false",
    { what: 'the secret field to say where the secret is' },
  );
  assert.equal(placeholder, '已在本次运行中保留（未保存到系统凭据存储），留空即沿用');
  assert.ok(await app.executeScript("return document.querySelector('.s3-secret-memory') !== null"), 'the memory-only line');
  await app.screenshot('s3-secret-in-memory');
  await app.click(await byText(app, '.s3-settings .modal-actions button', '取消'));
  // The settings are in the database before the app ends.
  await until(async () => {
    const ui = await app.executeAsync('return window.__VANTOREL_SHELL__.invoke("db_pref_get", { key: "ui" })');
    return !!ui && JSON.parse(ui).s3?.autoUpload === true;
  }, 'the S3 settings in the database');
  await app.close();

  // A new run: the secret is gone, and the automatic upload says so.
  app = await launchApp({ files: [doc], dataHome });
  cleanups.push(() => app.close());
  await app.waitFor(`document.querySelector(${JSON.stringify(EDITOR + ' p')}) !== null`, { what: 'the document again', timeoutMs: 60000 });
  await app.keepNotices();
  setClipboard('image/png', solidPng(5, 5, [9, 9, 200]));
  await cursorAtEnd(app);
  await press(app, [CTRL], 'v');
  await app.waitForNotice('S3 密钥未保存，图片已保留在本地，请在 S3 设置中重新填写 Secret Key', {
    what: 'the notice about the missing secret',
  });
  assert.equal(await app.executeScript(`return ${IMAGES}`), 1);
});
