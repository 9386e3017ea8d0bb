// The real app under Xvfb: images pasted and dropped into a saved document
// land in its asset folder and in the saved Markdown; the workspace folder's
// git panel synchronises with a real bare repository (commit, pull, push); the
// S3 settings dialog hands the secret key to the host so that it lands in none
// of the app's files nor in web storage; and a batch upload to the local
// S3-compatible server replaces the references that uploaded.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { CTRL, byText, menu, press, setInput, startLocalS3 } from './app_helpers.mjs';
import { freshDataHome, launchApp } from './lib/app.mjs';

const SHELL = 'window.__VANTOREL_SHELL__';
const IDENTITY = {
  GIT_AUTHOR_NAME: 'E2E',
  GIT_AUTHOR_EMAIL: 'e2e@example.invalid',
  GIT_COMMITTER_NAME: 'E2E',
  GIT_COMMITTER_EMAIL: 'e2e@example.invalid',
};
const git = (cwd, ...args) =>
  execFileSync('git', args, { cwd, encoding: 'utf8', env: { ...process.env, ...IDENTITY } }).trim();

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

function filesHolding(root, needle) {
  const hits = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      const st = statSync(p, { throwIfNoEntry: false });
      if (!st) continue;
      if (st.isDirectory()) walk(p);
      else if (st.isFile() && readFileSync(p).includes(needle)) hits.push(p);
    }
  };
  walk(root);
  return hits;
}

test('images, git sync, S3 settings and a batch upload in one run of the app', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vt-gitsync-'));
  cleanups.push(() => rmSync(root, { recursive: true, force: true }));
  const bare = join(root, 'remote.git');
  git(root, 'init', '--bare', '-b', 'main', bare);
  const other = join(root, 'other');
  git(root, 'clone', bare, other);
  git(other, 'checkout', '-b', 'main');
  writeFileSync(join(other, 'README.md'), '# shared\n');
  git(other, 'add', '.');
  git(other, 'commit', '-m', 'start');
  git(other, 'push', '-u', 'origin', 'main');
  const ws = join(root, 'ws');
  git(root, 'clone', bare, ws);
  // The workspace has a change of its own and is one commit behind.
  writeFileSync(join(ws, 'mine.md'), 'written here\n');
  writeFileSync(join(other, 'theirs.md'), 'written elsewhere\n');
  git(other, 'add', '.');
  git(other, 'commit', '-m', 'theirs');
  git(other, 'push');

  // A saved document outside the repository, for the images.
  const docs = join(root, 'docs');
  mkdirSync(docs);
  const doc = join(docs, 'doc.md');
  writeFileSync(doc, 'first line\n\n![gone](gone.png)\n');

  const dataHome = freshDataHome();
  cleanups.push(() => rmSync(dataHome, { recursive: true, force: true }));
  let app = await launchApp({ dataHome, env: IDENTITY });
  await app.waitFor(`typeof ${SHELL}?.invoke === 'function'`);
  await app.executeAsync(`return ${SHELL}.invoke('db_pref_set', { key: 'lastWorkspace', value: ${JSON.stringify(ws)} })`);
  await app.close();
  app = await launchApp({ dataHome, env: IDENTITY, files: [doc] });
  cleanups.push(() => app.close());
  await app.waitFor(`typeof ${SHELL}?.invoke === 'function'`);
  await app.keepNotices();

  // The git panel stands above the file tree, on the sidebar's files page.
  await app.click(await byText(app, '.sidebar-tabs button', '文件'));
  // The folder's state before the synchronisation (its status does not fetch).
  await app.waitFor("document.querySelector('.gitsync-status')?.textContent === 'main · 待提交 1 处'", {
    what: 'the panel with the folder state',
  });
  await app.click(await app.find('.gitsync-btn[aria-label="立即同步"]'));
  await app.waitFor("document.querySelector('.gitsync-status')?.textContent === 'main · 已同步'", {
    what: 'the panel after the synchronisation',
  });
  const msg = await app.executeScript("return document.querySelector('.gitsync-msg')?.className");
  assert.equal(msg, 'gitsync-msg');
  // Committed with the manual message, pulled, pushed.
  assert.match(git(bare, 'log', '-1', '--format=%s', 'main'), /^手动同步 \d{4}-\d\d-\d\d \d\d:\d\d（vantorel）$/);
  assert.equal(git(bare, 'show', 'main:mine.md'), 'written here');
  assert.equal(readFileSync(join(ws, 'theirs.md'), 'utf8'), 'written elsewhere\n');

  // The settings dialog offers only the five intervals and keeps the choice for the folder.
  await app.click(await app.find('.gitsync-btn[aria-label="Git 同步设置"]'));
  // The interval is the window's drop-down control: its list opens on a click.
  await app.waitFor("document.querySelector('.dropdown-button[aria-label=\"定时同步间隔\"]') !== null", { what: 'the settings dialog' });
  await app.click(await app.find('.dropdown-button[aria-label="定时同步间隔"]'));
  await app.waitFor("document.querySelector('.dropdown-menu') !== null", { what: 'the interval list' });
  const options = await app.executeScript("return [...document.querySelectorAll('.dropdown-menu [role=option]')].map((o) => o.textContent)");
  assert.deepEqual(options, ['关闭（只手动同步）', '每 5 分钟', '每 15 分钟', '每 30 分钟', '每小时']);
  await app.click(await byText(app, '.dropdown-menu [role=option]', '每 30 分钟'));
  await app.waitFor("document.querySelector('.dropdown-button[aria-label=\"定时同步间隔\"]')?.textContent === '每 30 分钟'");
  await app.click(await byText(app, '.modal-actions button', '保存设置'));
  await app.waitFor("document.querySelector('.gitsync-msg')?.textContent === 'Git 同步设置已保存'");
  const stored = await app.executeAsync(`return ${SHELL}.invoke('db_pref_get', { key: ${JSON.stringify('gitsync:' + ws)} })`);
  assert.deepEqual(JSON.parse(stored), { intervalMin: 30 });

  // Images pasted and dropped into the saved document land in its asset folder.
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror p')?.textContent === 'first line'");
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52];
  for (const [event, name] of [['paste', 'image.png'], ['drop', 'dropped.png']]) {
    await app.executeScript(
      `const [event, name, bytes] = arguments;
       const dt = new DataTransfer();
       dt.items.add(new File([new Uint8Array(bytes)], name, { type: 'image/png' }));
       const p = document.querySelector('.tab-pane.active .ProseMirror p');
       const r = p.getBoundingClientRect();
       const init = { bubbles: true, cancelable: true, clientX: r.right - 2, clientY: r.top + r.height / 2 };
       const ev = event === 'paste'
         ? new ClipboardEvent('paste', { ...init, clipboardData: dt })
         : new DragEvent('drop', { ...init, dataTransfer: dt });
       p.dispatchEvent(ev);`,
      [event, name, png],
    );
  }
  await app.waitFor(`document.querySelectorAll('.tab-pane.active .ProseMirror img[data-src^="doc.assets/"]').length === 2`, {
    what: 'both images in the editor',
  });
  const assets = readdirSync(join(docs, 'doc.assets')).sort();
  assert.equal(assets.length, 2);
  assert.ok(assets.includes('dropped.png'));
  const pasted = assets.find((n) => /^image-\d+\.png$/.test(n));
  assert.ok(pasted, assets.join());
  for (const n of assets) assert.deepEqual([...readFileSync(join(docs, 'doc.assets', n))], png);
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') !== null", { what: 'the tab to turn dirty' });
  await press(app, [CTRL], 's');
  await app.waitFor("document.querySelector('.tab.active .tab-dirty') === null", { what: 'the tab to turn clean' });
  const saved = readFileSync(doc, 'utf8');
  assert.ok(saved.includes(`](doc.assets/${pasted})`), saved);
  assert.ok(saved.includes('](doc.assets/dropped.png)'), saved);

  // S3 settings: the secret goes to the host, never into the app's files or web storage.
  const secret = 'e2e-secret-5b1f0c7a';
  await menu(app, '文件', 'S3 上传设置…');
  await app.waitFor("document.querySelector('input[name=secretKey]') !== null");
  await setInput(app, 'input[name=region]', 'us-east-1');
  await setInput(app, 'input[name=bucket]', 'bucket');
  await setInput(app, 'input[name=accessKey]', 'E2EKEY');
  await setInput(app, 'input[name=secretKey]', secret);
  await app.click(await byText(app, '.modal-actions button', '保存'));
  await app.waitForNotice(/^S3 设置已保存/, { what: 'the saved notice' });
  const status = await app.executeAsync(
    `return ${SHELL}.invoke('s3_secret_status', { config: { endpoint: '', region: 'us-east-1', bucket: 'bucket', accessKey: 'E2EKEY', secretKey: '' } })`,
  );
  assert.equal(status.stored, true);
  await menu(app, '文件', 'S3 上传设置…');
  // The placeholder tells where the host keeps the secret.
  const where = status.where === 'keyring' ? '已保存在系统凭据存储中，留空即沿用' : '已在本次运行中保留（未保存到系统凭据存储），留空即沿用';
  await app.waitFor(`document.querySelector('input[name=secretKey]')?.placeholder === ${JSON.stringify(where)}`);
  assert.equal(await app.executeScript("return document.querySelector('input[name=secretKey]').value"), '');
  assert.equal(await app.executeScript("return document.querySelector('input[name=accessKey]').value"), 'E2EKEY');
  const web = await app.executeScript(
    'return Object.keys(localStorage).map((k) => k + "=" + localStorage.getItem(k)).join("\\n") + sessionStorage.length',
  );
  assert.equal(web.includes(secret), false);

  // A batch upload of the document's three images, one of them missing, to
  // the local S3 server: two replaced addresses that read back the bytes.
  const { endpoint, stop: stopS3 } = await startLocalS3();
  cleanups.push(stopS3);
  await setInput(app, 'input[name=endpoint]', endpoint);
  await setInput(app, 'input[name=accessKey]', 'S3RVER');
  await setInput(app, 'input[name=secretKey]', 'S3RVER');
  await app.click(await byText(app, '.modal-actions button', '保存'));
  await app.waitFor("document.querySelector('input[name=secretKey]') === null");
  // Saving stores the secret first, then the settings without it.
  const config = { endpoint, region: 'us-east-1', bucket: 'bucket', accessKey: 'S3RVER', secretKey: '' };
  for (let tries = 0; ; tries++) {
    const status = await app.executeAsync(`return ${SHELL}.invoke('s3_secret_status', { config: ${JSON.stringify(config)} })`);
    if (status.stored) break;
    if (tries === 100) {
      const saved = await app.executeAsync(`return ${SHELL}.invoke('db_pref_get', { key: 'ui' })`).catch((e) => String(e));
      assert.fail(`the secret of S3RVER was never stored; saved settings: ${JSON.stringify(saved)?.slice(0, 400)}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  await menu(app, '文件', '上传文档图片到 S3…');
  await app.waitFor("document.querySelector('.upload-progress-line')?.textContent === '完成：成功 2 张，失败 1 张。'", {
    what: 'the batch summary',
  });
  const errors = await app.executeScript("return [...document.querySelectorAll('.upload-error')].map((e) => e.textContent)");
  assert.equal(errors.length, 1);
  assert.match(errors[0], /^gone\.png：/);
  const srcs = await app.executeScript(
    "return [...document.querySelectorAll('.tab-pane.active .ProseMirror img:not(.ProseMirror-separator)')].map((i) => i.dataset.src)",
  );
  const uploaded = srcs.filter((u) => u.startsWith(endpoint + '/bucket/'));
  assert.equal(uploaded.length, 2, srcs.join());
  assert.notEqual(uploaded[0], uploaded[1]);
  assert.ok(srcs.includes('gone.png'));
  for (const u of uploaded) assert.deepEqual([...new Uint8Array(await (await fetch(u)).arrayBuffer())], png);
  await app.click(await byText(app, '.modal-actions button', '关闭'));

  await app.close();
  assert.ok(existsSync(join(dataHome, 'app.vantorel.desktop', 'vantorel.db')));
  assert.deepEqual(filesHolding(dataHome, secret), []);
});
