// Shared set-up of the editor browser tests and the editor benchmark: builds
// the test-only editor page, serves it, and starts Debian's Chromium.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const UI = join(ROOT, 'ui');
const require = createRequire(join(UI, 'package.json'));
const { chromium } = require('playwright-core');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf' };

export function buildEditorPage() {
  const out = mkdtempSync(join(tmpdir(), 'vt-editor-page-'));
  execFileSync(join(UI, 'node_modules/.bin/vite'), ['build', '--config', 'test-pages/vite.config.ts', '--outDir', out, ...(process.env.VT_NOMINIFY ? ['--minify', 'false'] : [])], {
    cwd: UI,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return out;
}

export function serve(dir) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(dir, path === '/' ? 'editor.html' : path));
    if (!file.startsWith(dir + sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, url: `http://127.0.0.1:${server.address().port}/editor.html` })));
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
