// Export and printing in the real app: an HTML export with embedded images
// opened in headless Chromium, and a long document printed to a PDF file
// through the real print path (the host's print operation; the system dialog
// is replaced by a print to file through VANTOREL_PRINT_TO_FILE).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactsDir, launchApp } from './lib/app.mjs';
import { byText, chooseInSaveDialog, delay, docText, menu, squarePng } from './app_helpers.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));

// ---- driving the window ----
const EXPORT_DOC = [
  '# 导出 <测试>',
  '',
  'Inline $e^{i\\pi} + 1 = 0$ and a display formula:',
  '',
  '$$',
  '\\int_0^1 x^2\\,dx = \\frac{1}{3}',
  '$$',
  '',
  '```javascript',
  'const answer = 42; // coloured',
  '```',
  '',
  '```mermaid',
  'graph TD; Start-->Finish',
  '```',
  '',
  '```mermaid',
  'graph TD; this is -->> broken ((',
  '```',
  '',
  '![red](img/red%20square.png) ![blue](img/blue.png)',
  '',
  '![key](img/key.png)',
  '',
].join('\n');

test('an export with embedded images is one page that Chromium shows with formulas, colours and diagrams', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-export-'));
  mkdirSync(join(dir, 'img'));
  writeFileSync(join(dir, 'img', 'red square.png'), squarePng(80, [220, 30, 30]));
  writeFileSync(join(dir, 'img', 'blue.png'), squarePng(80, [30, 60, 220]));
  // a key file under an image name never gets into the page
  writeFileSync(join(dir, 'img', 'key.png'), '-----BEGIN OPENSSH PRIVATE KEY-----\nSECRET-KEY-MATERIAL\n');
  const doc = join(dir, 'notes.md');
  writeFileSync(doc, EXPORT_DOC);
  const out = join(dir, 'out', 'page.html');
  mkdirSync(join(dir, 'out'));

  const app = await launchApp({ files: [doc] });
  t.after(() => app.close());
  await app.waitFor(`${docText('.tab-pane.active .ProseMirror h1')} === '导出 <测试>'`, {
    what: 'the document in its editor',
  });
  await app.keepNotices();
  await menu(app, '文件', '导出…');
  await app.click(await byText(app, '.export-dialog button', '导出 HTML（图片内嵌，单文件）'));
  await chooseInSaveDialog(out);
  const notice = await app.waitForNotice(/^已导出 HTML：page\.html/);
  assert.match(notice, /1 张图片未能内嵌/);

  const page = readFileSync(out, 'utf8');
  assert.ok(!page.includes('SECRET-KEY-MATERIAL'));
  assert.ok(!page.includes(Buffer.from('-----BEGIN OPENSSH').toString('base64').slice(0, 16)));
  assert.match(page, /<title>notes\.md<\/title>/);
  assert.equal((page.match(/src="data:image\/png;base64,/g) || []).length, 2);
  assert.match(page, /src="img\/key\.png"/);
  assert.match(page, /<div class="mermaid-diagram"><svg/);
  assert.match(page, /<pre><code class="language-mermaid">graph TD; this is -->> broken/);
  assert.match(page, /integrity="sha384-/);

  const { chromium } = require('playwright-core');
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
  t.after(() => browser.close());
  const tab = await browser.newPage({ viewport: { width: 1000, height: 1400 } });
  // offline: the formula style sheet of the CDN is not fetched; the MathML stays
  await tab.route(/^https?:/, (route) => route.abort());
  await tab.goto('file://' + out);
  const seen = await tab.evaluate(() => ({
    maths: document.querySelectorAll('math').length,
    coloured: [...document.querySelectorAll('pre.shiki span[style*="color"]')].map((s) => getComputedStyle(s).color),
    diagramText: document.querySelector('.mermaid-diagram svg')?.textContent ?? '',
    images: [...document.images].map((i) => ({ w: i.naturalWidth, src: i.src.slice(0, 22) })),
    background: getComputedStyle(document.body).backgroundColor,
  }));
  await tab.screenshot({ path: join(artifactsDir(), 'export-embedded-chromium.png'), fullPage: true });
  assert.equal(seen.maths, 2);
  assert.ok(new Set(seen.coloured).size >= 2, `code colours: ${seen.coloured}`);
  assert.match(seen.diagramText, /Start[\s\S]*Finish/);
  assert.deepEqual(
    seen.images.filter((i) => i.src.startsWith('data:')).map((i) => i.w),
    [80, 80],
  );
  assert.equal(seen.background, 'rgb(255, 255, 255)');
});

test('a long document prints whole to a PDF file through the real print path', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-print-'));
  const pdf = join(dir, 'printed.pdf');
  const sections = [];
  for (let i = 1; i <= 450; i++) {
    sections.push(i === 1 ? '## PRINT-FIRST-MARK' : `## 第 ${i} 节`, '', `段落 ${i}：` + '这是一段用于打印测试的正文文字。'.repeat(25), '');
  }
  sections.push('## 最后一节 PRINT-END-MARK', '', '结束。', '');
  const text = sections.join('\n');
  assert.ok(text.length > 60_000);
  const doc = join(dir, 'long.md');
  writeFileSync(doc, text);

  const app = await launchApp({ files: [doc], env: { VANTOREL_PRINT_TO_FILE: pdf } });
  t.after(() => app.close());
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h2') !== null", { what: 'the first chunk' });
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror.vt-windowed > .vt-spacer') !== null", {
    what: 'far blocks stood in for by spacers',
  });
  // Printing right away: the rest of the document is still arriving in chunks.
  await app.keepNotices();
  await menu(app, '文件', '打印 / 导出 PDF…');
  await app.waitForNotice('在打印对话框中可选择「打印到文件」导出 PDF');
  // The file is complete once its text reads the same twice in a row.
  let printed = '';
  let last = null;
  for (let i = 0; i < 900; i++) {
    await delay(200);
    if (!existsSync(pdf) || statSync(pdf).size === 0) continue;
    try {
      printed = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
    } catch {
      continue; // still being written
    }
    if (printed === last) break;
    last = printed;
  }
  assert.ok(printed.includes('PRINT-FIRST-MARK'), 'the first heading is printed');
  assert.ok(printed.includes('PRINT-END-MARK'), 'the last heading is printed');
  // Blocks far from the view were not drawn on screen; the print has their text.
  for (const n of [2, 225, 449]) assert.match(printed, new RegExp(`段落 ?${n}：`), `section ${n} is printed`);
  assert.ok(!printed.includes('导入 HTML / Word'), 'the menus are not printed');
});

test('printing to a file finds GTK’s print-to-file printer under the Chinese locale', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-print-zh-'));
  const pdf = join(dir, 'printed.pdf');
  const doc = join(dir, 'short.md');
  writeFileSync(doc, '# PRINT-ZH-MARK\n\n中文段落。\n');
  // The locale that a user's desktop (and ./dev.sh run) gives the program.
  const app = await launchApp({ files: [doc], env: { VANTOREL_PRINT_TO_FILE: pdf, LC_ALL: 'zh_CN.UTF-8', LANG: 'zh_CN.UTF-8' } });
  t.after(() => app.close());
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror h1') !== null", { what: 'the document' });
  await menu(app, '文件', '打印 / 导出 PDF…');
  let printed = '';
  for (let i = 0; i < 900 && !printed.includes('PRINT-ZH-MARK'); i++) {
    await delay(200);
    if (!existsSync(pdf) || statSync(pdf).size === 0) continue;
    try {
      printed = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    } catch {
      // still being written
    }
  }
  assert.ok(printed.includes('PRINT-ZH-MARK'), 'the document is printed to the file');
});
