// The compiled-in files in the real app: each is asked of the host once, at
// start-up and when the first export loads the renderer and the highlighter
// (the host's start trace names every file it serves), and the export still
// colours code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from './lib/app.mjs';
import { byText, chooseInSaveDialog, docText, menu } from './app_helpers.mjs';

/** The files served so far, each with how often. */
function served(app) {
  const counts = new Map();
  for (const m of app.driverLog().matchAll(/^start-trace [\d.]+ serve (\S+)$/gm)) counts.set(m[1], (counts.get(m[1]) ?? 0) + 1);
  return counts;
}

const twice = (counts) => [...counts].filter(([, n]) => n > 1).map(([uri, n]) => `${uri} ×${n}`);

test('each compiled-in file is served once, at start-up and at the first export, and the export colours code', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-served-once-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const doc = join(dir, 'code.md');
  writeFileSync(doc, '# 代码\n\nInline $a^2$.\n\n```javascript\nconst answer = 42; // coloured\n```\n\n```python\ndef f(x):\n    return x\n```\n');
  const app = await launchApp({ files: [doc], env: { VANTOREL_TRACE_START: '1' } });
  t.after(() => app.close());
  await app.waitFor(`${docText('.tab-pane.active .ProseMirror h1')} === '代码'`, { what: 'the document in its editor' });
  await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror pre') !== null", { what: 'the code blocks drawn' });

  const atStart = served(app);
  assert.ok(atStart.size >= 5, `served at start: ${[...atStart.keys()].join(', ')}`);
  assert.deepEqual(twice(atStart), []);

  const out = join(dir, 'code.html');
  await app.keepNotices();
  await menu(app, '文件', '导出…');
  await app.click(await byText(app, '.export-dialog button', '导出 HTML（图片保持相对路径）'));
  await chooseInSaveDialog(out);
  await app.waitForNotice(/^已导出 HTML：code\.html/, { what: 'the export notice' });

  const afterExport = served(app);
  const loadedForExport = [...afterExport.keys()].filter((uri) => !atStart.has(uri));
  assert.ok(loadedForExport.length > 0, 'the export loaded files of its own');
  assert.deepEqual(twice(afterExport), []);

  const page = readFileSync(out, 'utf8');
  const colours = (block) => new Set(block.match(/color:#[0-9A-Fa-f]{6}/g) ?? []).size;
  const blocks = page.match(/<pre class="shiki[\s\S]*?<\/pre>/g) ?? [];
  assert.equal(blocks.length, 2);
  for (const b of blocks) assert.ok(colours(b) >= 3, `a block in few colours: ${b}`);
  assert.match(page, /class="katex"/);
});
