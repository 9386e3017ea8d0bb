// Word import in the real app: a large document converts off the page's
// thread (the page answers script calls while the conversion runs in its
// worker), and a broken file is reported in Chinese.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chooseInChooser, delay, launchAtWelcome, menu } from './app_helpers.mjs';

// File names are plain ASCII: the chooser gets them typed key by key.
// A Word file of `count` copies of a paragraph between a first heading and a
// last paragraph, written with the Word library of Debian's interpreter.
const LARGE_DOCX = `
import copy, sys, docx
d = docx.Document()
d.add_heading('导入开始', level=1)
p = d.add_paragraph('第一段文字，')
p.add_run('加粗').bold = True
p.add_run('，以及一些普通的文字，用来让文档变大。' * 4)
for _ in range(int(sys.argv[2])):
    p._p.addprevious(copy.deepcopy(p._p))
d.add_paragraph('导入结束')
d.save(sys.argv[1])
`;

// A Word file whose main part no longer inflates: bytes in the middle of its
// compressed data are overwritten.
const BROKEN_DOCX = `
import sys, zipfile, docx
d = docx.Document()
d.add_paragraph('正文' * 2000)
d.save(sys.argv[1])
data = bytearray(open(sys.argv[1], 'rb').read())
z = zipfile.ZipFile(sys.argv[1])
info = z.getinfo('word/document.xml')
start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
mid = start + info.compress_size // 2
data[mid:mid + 64] = b'\\xff' * 64
open(sys.argv[1], 'wb').write(bytes(data))
`;

let dir;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'vantorel-import-'));
});
after(() => rmSync(dir, { recursive: true, force: true }));

const python = (script, ...args) => execFileSync('/usr/bin/python3', ['-c', script, ...args.map(String)]);

// Watches the page's workers from inside the page: requests handed to the
// Word worker and its replies.
const WATCH_DOCX_WORKER = `
  const Real = window.Worker;
  window.__docxWatch = { posted: 0, replied: 0 };
  window.Worker = class extends Real {
    constructor(url, options) {
      super(url, options);
      if (!String(url).includes('docxImport')) return;
      const post = this.postMessage.bind(this);
      this.postMessage = (m, t) => { window.__docxWatch.posted++; post(m, t); };
      this.addEventListener('message', (e) => { if (e.data && !e.data.ready) window.__docxWatch.replied++; });
    }
  };`;

test('a large Word file converts in a worker while the page answers', async () => {
  const file = join(dir, 'large.docx');
  python(LARGE_DOCX, file, 40000);
  const app = await launchAtWelcome();
  try {
    await app.executeScript(WATCH_DOCX_WORKER);
    await app.keepNotices();
    await chooseInChooser(() => menu(app, '文件', '导入 HTML / Word…'), '打开', file);
    // Script calls keep being answered; at least one lands while the worker
    // holds the request and has not replied yet.
    let answeredDuring = 0;
    let last;
    for (let i = 0; i < 3000; i++) {
      last = await app.executeScript(`return { ...window.__docxWatch, notice: window.__noticesShown.find((t) => t.startsWith('已导入')) ?? '', modal: document.querySelector('.modal-message')?.textContent ?? null }`);
      if (last.posted === 1 && last.replied === 0) answeredDuring++;
      if (last.notice.startsWith('已导入') || last.modal !== null) break;
      await delay(50);
    }
    assert.equal(last.modal, null);
    assert.equal(last.notice, '已导入《large》并转换为 Markdown');
    assert.deepEqual([last.posted, last.replied], [1, 1]);
    assert.ok(answeredDuring > 0, 'the page answered while the worker converted');
    const title = await app.executeScript("return document.querySelector('.tab.active .tab-title')?.textContent");
    assert.equal(title, 'large');
    const shown = () => app.executeScript("return (document.querySelector('.tab-pane.active')?.textContent ?? '').slice(0, 200)");
    // However the pane shows a document this large, its first heading is there.
    await app.waitFor("(document.querySelector('.tab-pane.active')?.textContent ?? '').includes('导入开始')", {
      what: 'the imported heading in the pane',
      timeoutMs: 60000,
    }).catch(async (e) => {
      throw new Error(`${e.message}; the pane shows: ${await shown()}`);
    });
  } finally {
    await app.close();
  }
});

test('a broken Word file is reported in Chinese', async () => {
  const file = join(dir, 'broken.docx');
  python(BROKEN_DOCX, file);
  const app = await launchAtWelcome();
  try {
    await chooseInChooser(() => menu(app, '文件', '导入 HTML / Word…'), '打开', file);
    await app.waitFor("document.querySelector('.modal-message') !== null", { what: 'the error dialog', timeoutMs: 60000 });
    const message = await app.executeScript("return document.querySelector('.modal-message').textContent");
    assert.match(message, /^Word 文档无法读取：\S/);
    // No English from the libraries: nothing beyond the names Word and .docx.
    assert.doesNotMatch(message.replace(/Word|docx/g, ''), /[A-Za-z]{3,}/);
    const tabs = await app.executeScript("return [...document.querySelectorAll('.tab-title')].map((t) => t.textContent)");
    assert.deepEqual(tabs, ['欢迎']);
  } finally {
    await app.close();
  }
});
