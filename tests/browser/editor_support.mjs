// Shared set-up of the browser tests and the editor benchmark: builds the
// test-only editor page, serves a built page, and starts Debian's Chromium.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const UI = join(ROOT, 'ui');
const require = createRequire(join(UI, 'package.json'));
const { chromium } = require('playwright-core');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf' };

// Each suite builds the page into a folder of its own, so suites run side by
// side may build at once: the build tool's one-build-per-project lock would
// fail the second of them, and is lifted here.
export function buildEditorPage() {
  const out = mkdtempSync(join(tmpdir(), 'vt-editor-page-'));
  const args = ['build', '--bypass-lock', '--config', 'test-pages/vite.config.ts', '--outDir', out, ...(process.env.VT_NOMINIFY ? ['--minify', 'false'] : [])];
  execFileSync(join(UI, 'node_modules/.bin/vite'), args, {
    cwd: UI,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return out;
}

// Serves the files under `dir` on a free local port, `index` at the root;
// the address of the index page.
export function serve(root, index = 'editor.html') {
  const dir = resolve(root);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(dir, path === '/' ? index : path));
    if (!file.startsWith(dir + sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, url: `http://127.0.0.1:${server.address().port}/${index}` })));
}

// The editor page for the tests of one suite: built, served and Chromium
// started before them (or at the first `openPage()`, should a hook of the
// suite's own run first), all of it closed and removed after them.
// `openPage()` closes the page opened before and gives a fresh one once the
// page's test interface is up, with the errors the page raises from then on.
export function editorPageForSuite() {
  let dir;
  let http;
  let chrome;
  let page;
  let started;
  const start = () =>
    (started ??= (async () => {
      dir = buildEditorPage();
      http = await serve(dir);
      chrome = await launch();
    })());
  before(start);
  after(async () => {
    await started?.catch(() => {});
    await chrome?.close();
    http?.server.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });
  return {
    async openPage() {
      await start();
      page?.close().catch(() => {});
      page = await chrome.context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e));
      await page.goto(http.url);
      await page.waitForFunction(() => window.__vt && window.__vt.open);
      return { page, errors };
    },
  };
}

export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'vt-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1200, height: 900 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  // Playwright's waits allow 30 s; a loaded two-core machine may need more.
  context.setDefaultTimeout(60_000);
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** A document of about `size` characters that the editor writes back unchanged. */
export function bigDocument(size) {
  const parts = ['# 大文档\n'];
  let n = parts[0].length;
  for (let i = 0; n < size; i++) {
    const s = `\n## 第 ${i} 节\n\n${'段落文字 lorem ipsum dolor sit amet '.repeat(20).trim()} ${i}\n`;
    parts.push(s);
    n += s.length;
  }
  return parts.join('');
}
