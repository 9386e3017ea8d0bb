// A long document's export in the real app, with thousands of list items and
// quotes (each closing one rewrites the reader's events): the page holds every
// block of the text, in order, coloured and cleaned, with the document's own
// script dropped wherever it stands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writerDocument } from '../../bench/writer_document.mjs';
import { launchApp } from './lib/app.mjs';
import { byText, chooseInSaveDialog, menu } from './app_helpers.mjs';

const count = (text, re) => (text.match(re) ?? []).length;

test('a long document with many lists and quotes is exported with every block, coloured and cleaned', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-export-long-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  // The document's own script and handlers, spread through the text.
  const sections = writerDocument(300_000).split(/\n(?=## )/);
  const text = sections
    .map((s, i) =>
      i % 10 === 5
        ? `${s}\n<img src="x.png" onerror="window.ran=${i}"> <script>window.ran=${i}</script>\n\n> - in a quote ${i}\nlazy\n>   - nested <script>window.ran=${i}</script>\n\n`
        : s,
    )
    .join('\n');
  assert.ok(count(text, /^> - in a quote/gm) >= 5 && count(text, /^```\w+$/gm) >= 50);
  const doc = join(dir, 'long.md');
  writeFileSync(doc, text);

  const app = await launchApp({ files: [doc] });
  t.after(() => app.close());
  await app.waitFor(
    `document.querySelector('.tab.active .tab-title')?.textContent === 'long.md' &&
     document.querySelector('.tab-pane.active .ProseMirror table') !== null &&
     document.querySelector('.tab-pane.active .pane-loading, .tab-pane.active .pane-loading-badge') === null`,
    { what: 'the document loaded', timeoutMs: 300000 },
  );
  const out = join(dir, 'long.html');
  await app.keepNotices();
  await menu(app, '文件', '导出…');
  await app.click(await byText(app, '.export-dialog button', '导出 HTML（图片保持相对路径）'));
  await chooseInSaveDialog(out);
  await app.waitForNotice(/^已导出 HTML/, { what: 'the export notice', timeoutMs: 300000 });

  const page = readFileSync(out, 'utf8');
  const headings = [...text.matchAll(/^## (.+)$/gm)].map((m) => m[1]);
  assert.deepEqual([...page.matchAll(/<h2>([^<]*)<\/h2>/g)].map((m) => m[1]), headings);
  assert.equal(count(page, /<table>/g), count(text, /^\| --- \| ---: \| --- \|$/gm));
  assert.equal(count(page, /<pre class="shiki github-light"/g), count(text, /^```\w+$/gm));
  assert.equal(count(page, /<blockquote>/g), count(text, /^> —— 引用/gm) + count(text, /^> - in a quote/gm));
  assert.equal(count(page, /<li>in a quote \d+\nlazy/g), count(text, /^> - in a quote/gm));
  assert.equal(count(page, /<input type="checkbox" checked disabled>/g), count(text, /^- \[x\]/gm));
  assert.doesNotMatch(page, /<script|onerror|window\.ran/);
  assert.equal(count(page, /<img src="x\.png">/g), count(text, /onerror=/g));
});
