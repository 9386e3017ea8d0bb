// Code colouring of an export in the real app: the code blocks are coloured by
// the export's colouring workers in the web view, and the page is the one the
// page writes alone (read and coloured without workers), byte for byte,
// wherever the blocks stand: at the margin, in a list, in a quote, repeated,
// empty, or written as HTML. A second export, with the workers kept, writes
// the same page. (The colours are compared within the web view's script
// engine: another engine's regular expressions may colour a token otherwise.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writerDocument } from '../../bench/writer_document.mjs';
import { launchApp } from './lib/app.mjs';
import { byText, chooseInSaveDialog, menu } from './app_helpers.mjs';

// [language, the code as the page's HTML holds it, how the block is written]
const BLOCKS = [
  ['python', 'def total(items):\n    return sum(x.price for x in items)  # 合计\n', (l, c) => fence(l, c)],
  ['js', 'const a = 1; // 注释\nlet s = `t${a}`;\n', (l, c) => fence(l, c)],
  ['javascript', 'const a = 1; // 注释\nlet s = `t${a}`;\n', (l, c) => fence(l, c)],
  ['js', 'const a = 1; // 注释\nlet s = `t${a}`;\n', (l, c) => fence(l, c)],
  ['sh', 'for f in *.md; do\n  wc -l "$f"\ndone\n', (l, c) => `- 列表项\n\n${indent(fence(l, c), '  ')}`],
  ['json', '{"a": [1, 2, "三"]}\n', (l, c) => indent(fence(l, c), '> ')],
  ['go', 'func f() int {\n\treturn 1\n}\n', (l, c) => fence(l, c)],
  ['sql', '', (l) => '```' + l + '\n```\n'],
  ['yaml', '\na: 1\n\nb: [x, y]\n', (l, c) => fence(l, c)],
  ['ts', 'const html: string = "<b>";\n', (l, c) => `<pre><code class="language-${l}">${c.replace(/</g, '&lt;').replace(/>/g, '&gt;')}</code></pre>\n`],
];

function fence(lang, code) {
  return '```' + lang + '\n' + code + '```\n';
}
function indent(text, by) {
  return text
    .split('\n')
    .map((l) => (l ? by + l : l))
    .join('\n');
}

test('an export colours its code in workers and writes the page the page writes alone', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-export-colours-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  // The blocks among a writer's sections, so that the text is read in parts too.
  const sections = writerDocument(200_000).split(/\n(?=## )/);
  const text = sections
    .map((s, i) => (i % 4 === 2 && BLOCKS[i >> 2] ? `${s}\n${BLOCKS[i >> 2][2](BLOCKS[i >> 2][0], BLOCKS[i >> 2][1])}\n` : s))
    .join('\n');
  assert.ok(sections.length > BLOCKS.length * 4);
  const doc = join(dir, 'code.md');
  writeFileSync(doc, text);

  const app = await launchApp({ files: [doc] });
  t.after(() => app.close());
  await app.waitFor(
    `document.querySelector('.tab.active .tab-title')?.textContent === 'code.md' &&
     document.querySelector('.tab-pane.active .ProseMirror table') !== null &&
     document.querySelector('.tab-pane.active .pane-loading, .tab-pane.active .pane-loading-badge') === null`,
    { what: 'the document loaded', timeoutMs: 300000 },
  );
  // Every worker the page makes, by its script; none at all while
  // __noWorkers is set (as on a page where workers cannot run).
  await app.executeScript(
    `const Real = window.Worker;
     window.__madeWorkers = [];
     window.__endedWorkers = [];
     window.__noWorkers = false;
     window.Worker = new Proxy(Real, {
       construct(target, args) {
         if (window.__noWorkers) throw new Error('no workers here');
         const k = window.__madeWorkers.push(String(args[0])) - 1;
         const w = Reflect.construct(target, args);
         const end = w.terminate.bind(w);
         w.terminate = () => {
           window.__endedWorkers[k] = true;
           end();
         };
         return w;
       },
     });`,
  );
  await app.keepNotices();
  const exportTo = async (name) => {
    const out = join(dir, name);
    await menu(app, '文件', '导出…');
    await app.click(await byText(app, '.export-dialog button', '导出 HTML（图片保持相对路径）'));
    await chooseInSaveDialog(out);
    await app.waitForNotice(new RegExp(`^已导出 HTML：${name}`), { what: 'the export notice', timeoutMs: 300000 });
    return readFileSync(out, 'utf8');
  };

  // The page alone: read and coloured on the page.
  await app.executeScript('window.__noWorkers = true;');
  const alone = await exportTo('alone.html');
  assert.deepEqual(await app.executeScript('return window.__madeWorkers;'), []);
  // every block coloured: the writer's and ours
  const writers = sections.reduce((n, s) => n + (s.match(/^```\w+$/gm) ?? []).length, 0);
  assert.ok(writers >= 30);
  assert.equal((alone.match(/<pre class="shiki github-light"/g) ?? []).length, writers + BLOCKS.length);

  // With workers: the same page, byte for byte, its code coloured by them.
  await app.executeScript('window.__noWorkers = false;');
  assert.equal(await exportTo('first.html'), alone);
  const made = await app.executeScript('return window.__madeWorkers;');
  assert.ok(made.some((u) => /colourCode\.worker/.test(u)), `no colouring worker among ${made.join(', ')}`);
  // Again, with the workers kept from the first (or new ones, if they ended).
  assert.equal(await exportTo('second.html'), alone);

  // The workers are kept a while for the next export, and then every one of
  // them ends: an idle window holds no reader or colourer with its heap.
  const ours = String.raw`/(colourCode|partTree)\.worker/`;
  const count = await app.executeScript(`return window.__madeWorkers.filter((u) => ${ours}.test(u)).length;`);
  assert.ok(count > 0);
  await app.waitFor(
    `window.__madeWorkers.every((u, k) => !${ours}.test(u) || window.__endedWorkers[k] === true)`,
    { what: `all ${count} export workers ended after the idle time`, timeoutMs: 180000 },
  );
});
