// A single-file export of a hostile document, opened in a real browser
// (Chromium through Playwright): the document's scripts, event handlers, frames
// and script links must not run there, while its harmless HTML stays. The
// export is made by the interface itself in its web fallback mode (download).
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { ROOT, serve } from './editor_support.mjs';

const dist = process.env.VANTOREL_UI_DIST || join(ROOT, 'ui/dist');
const require = createRequire(join(ROOT, 'ui/package.json'));
const { chromium } = require('playwright-core');

// Every payload reports to the console when it runs.
const HOSTILE = [
  '# 危险文档',
  '',
  '正文 <kbd>Ctrl</kbd> H<sub>2</sub>O <img src="keep.png" alt="保留" width="120">',
  '',
  '<script>console.log("RAN:script")</script>',
  '',
  '<img src="missing-image.png" onerror="console.log(\'RAN:onerror\')">',
  '',
  '<iframe srcdoc="<script>console.log(\'RAN:srcdoc\')</script>"></iframe>',
  '',
  '<a id="js-link" href="javascript:console.log(\'RAN:link\')">点我</a> [md](javascript:console.log("RAN:mdlink"))',
  '',
  '<svg><script>console.log("RAN:svg")</script></svg>',
  '',
  '<details open ontoggle="console.log(\'RAN:ontoggle\')"><summary>更多</summary>内容</details>',
  '',
  '<object data="data:text/html,<script>console.log(\'RAN:object\')</script>"></object>',
  '',
  '<form action="javascript:console.log(\'RAN:form\')"><button id="submit">提交</button></form>',
  '',
].join('\n');

describe('a single-file export of a hostile document', () => {
  let browser;
  let server;
  let url;
  let tmp;

  before(async () => {
    assert.ok(existsSync(join(dist, 'index.html')), `no built interface at ${dist}`);
    let index;
    ({ server, url: index } = await serve(dist, 'index.html'));
    url = new URL('/', index).href;
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
    tmp = mkdtempSync(join(tmpdir(), 'vantorel-export-safety-'));
  });

  after(async () => {
    await browser?.close();
    server?.close();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  /** Opens a page and clicks whatever can be clicked; the console lines that
   *  report a payload that ran. */
  async function payloadsRun(open) {
    const ctx = await browser.newContext();
    const page = await ctx.newPage();
    const ran = [];
    page.on('console', (m) => {
      if (m.text().startsWith('RAN:')) ran.push(m.text());
    });
    try {
      await open(page);
      await page.waitForLoadState('load');
      for (const sel of ['#js-link', 'a', '#submit', 'summary']) {
        for (const el of await page.$$(sel)) await el.click({ timeout: 2000 }).catch(() => {});
      }
      // Let the events of the clicks and of the failed image take their turn.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      const body = await page.evaluate(() => document.body?.innerHTML ?? '');
      return { ran, body };
    } finally {
      await ctx.close();
    }
  }

  test('the payloads run when the HTML is opened as it stands', async () => {
    // The check itself: the same HTML, unfiltered, does report.
    const file = join(tmp, 'raw.html');
    writeFileSync(file, `<!DOCTYPE html><html><body>${HOSTILE}</body></html>`);
    const { ran } = await payloadsRun((p) => p.goto(pathToFileURL(file).href));
    assert.ok(ran.includes('RAN:script'), `ran: ${ran}`);
    assert.ok(ran.includes('RAN:onerror'), `ran: ${ran}`);
  });

  test('nothing of the document runs in the exported page; its harmless HTML stays', async () => {
    const doc = join(tmp, '危险.md');
    writeFileSync(doc, HOSTILE);
    const ctx = await browser.newContext({ viewport: { width: 1200, height: 760 }, acceptDownloads: true });
    const app = await ctx.newPage();
    let exported;
    try {
      await app.goto(url);
      await app.waitForSelector('.tab.active');
      const chooser = app.waitForEvent('filechooser');
      await app.click('.statusbar');
      await app.keyboard.press('Control+o');
      await (await chooser).setFiles(doc);
      await app.waitForFunction(() => document.querySelector('.tab.active .tab-title')?.textContent === '危险');
      await app.click('.menu-title:text-is("文件")');
      await app.click('.menu-item:has(.menu-label:text-is("导出…"))');
      const download = app.waitForEvent('download');
      await app.click('button:has-text("导出 HTML（图片内嵌，单文件）")');
      const d = await download;
      assert.equal(d.suggestedFilename(), '危险.html');
      exported = readFileSync(await d.path(), 'utf8');
    } finally {
      await ctx.close();
    }
    const file = join(tmp, 'exported.html');
    writeFileSync(file, exported);
    const { ran, body } = await payloadsRun((p) => p.goto(pathToFileURL(file).href));
    assert.deepEqual(ran, []);
    assert.doesNotMatch(exported, /<script|<iframe|<object|<form|onerror|ontoggle|javascript:|srcdoc/i);
    assert.match(body, /<kbd>Ctrl<\/kbd>/);
    assert.match(body, /H<sub>2<\/sub>O/);
    assert.match(body, /<img src="keep.png" alt="保留" width="120">/);
    assert.match(body, /<details( open="")?><summary>更多<\/summary>内容<\/details>/);
  });
});
