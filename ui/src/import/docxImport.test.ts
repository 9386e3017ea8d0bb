// @vitest-environment jsdom
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import domino from '@mixmark-io/domino';
import { describe, expect, it, vi } from 'vitest';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';
import { docxToMarkdown, htmlToMarkdown } from './convert';
import { DocxImporter, type DocxWorker } from './docxImport';
import { DOCX_FAILED_PREFIX, docxFailureText } from './docxErrors';

describe('the message of a failed Word import', () => {
  it.each([
    [new RangeError('Maximum call stack size exceeded.'), '文档结构嵌套过深'],
    [new Error('Bug : uncompressed data size mismatch'), '文件已损坏，或不是 Word（.docx）文件'],
    [new Error("End of data reached (data length = 22, asked index = 30). Corrupted zip ?"), '文件已损坏，或不是 Word（.docx）文件'],
    [new Error("Can't find end of central directory : is this a zip file ?"), '文件已损坏，或不是 Word（.docx）文件'],
    [new Error('Could not find main document part. Are you sure this is a valid .docx file?'), '文件里没有 Word 正文，不是有效的 .docx 文件'],
    [new RangeError('Array buffer allocation failed'), '文档过大，内存不足'],
    [new RangeError('Invalid string length'), '文档过大，内存不足'],
    [new Error('Unclosed root tag'), '文档内容的格式有误'],
    [new Error('something else entirely'), '文档内容无法解析'],
    ['a thrown string', '文档内容无法解析'],
    [undefined, '文档内容无法解析'],
    [new Error('不是有效的 Word（.docx）文件'), '不是有效的 Word（.docx）文件'],
  ])('%s', (error, cause) => {
    const text = docxFailureText(error);
    expect(text).toBe(DOCX_FAILED_PREFIX + cause);
    // no English beyond the names Word and .docx
    expect(text.replace(/Word|docx/g, '')).not.toMatch(/[A-Za-z]{3,}/);
  });

  it('keeps our own complete sentences as they are', () => {
    const own = 'Word 文档解压后过大或结构异常，已拒绝导入';
    expect(docxFailureText(new Error(own))).toBe(own);
  });
});

/** A worker stand-in: `answer` decides what it does with each request. */
function fakeSpawn(answer: (w: DocxWorker, req: { id: number }) => void): () => DocxWorker {
  return () => {
    const w: DocxWorker = {
      onmessage: null,
      onerror: null,
      postMessage: (req) => queueMicrotask(() => answer(w, req)),
      terminate: () => {},
    };
    queueMicrotask(() => w.onmessage?.({ data: { ready: true } }));
    return w;
  };
}

describe('the Word importer', () => {
  const bytes = new ArrayBuffer(8);
  it.each([
    ['a reply', (w: DocxWorker, r: { id: number }) => w.onmessage?.({ data: { id: r.id, ok: true, markdown: '# T' } }), '# T'],
    ['a failure in the worker', (w: DocxWorker, r: { id: number }) => w.onmessage?.({ data: { id: r.id, ok: false, message: `${DOCX_FAILED_PREFIX}文档结构嵌套过深` } }), new Error(`${DOCX_FAILED_PREFIX}文档结构嵌套过深`)],
    ['a worker that dies', (w: DocxWorker) => w.onerror?.(new Event('error')), /^Word 文档无法读取：转换意外中止/],
    ['a worker over budget', () => {}, /^Word 文档无法读取：转换超过 0 秒，已停止$/],
  ])('%s', async (_name, answer, want) => {
    const importer = new DocxImporter(fakeSpawn(answer), 50);
    const result = importer.toMarkdown(bytes);
    if (typeof want === 'string') await expect(result).resolves.toBe(want);
    else await expect(result).rejects.toThrow(want);
  });

  it.each([
    // a starved machine: the page got no processor time, so the budget is not used up
    ['starved', 0, '# late'],
    // no processor time to read: the wall clock counts
    ['unmeasured', 'unmeasured' as const, /^Word 文档无法读取：转换超过 2 秒，已停止$/],
  ])('a conversion that answers after one and a half budgets on the wall clock, %s', async (_name, used, want) => {
    vi.useFakeTimers();
    try {
      const late = (w: DocxWorker, r: { id: number }) =>
        setTimeout(() => w.onmessage?.({ data: { id: r.id, ok: true, markdown: '# late' } }), 3000);
      const importer = new DocxImporter(fakeSpawn(late), 2000, () => ({ read: () => used }));
      const result = importer.toMarkdown(bytes);
      const settled = result.then(
        (v) => v,
        (e: Error) => e.message,
      );
      await vi.advanceTimersByTimeAsync(3500);
      const got = await settled;
      if (typeof want === 'string') expect(got).toBe(want);
      else expect(got).toMatch(want);
    } finally {
      vi.useRealTimers();
    }
  });

  it('converts on the page where no worker can run, with the Chinese message', async () => {
    const importer = new DocxImporter(() => null);
    await expect(importer.toMarkdown(new TextEncoder().encode('no zip').buffer)).rejects.toThrow(`${DOCX_FAILED_PREFIX}不是有效的 Word（.docx）文件`);
  });
});

const parseInert = (html: string) => domino.createDocument(html) as unknown as Document;

describe("the worker's script-only DOM", () => {
  it.each([
    '<h2>T</h2><p>a <b>b</b> <a href="https://e.org">l</a> <a href="javascript:x">j</a></p><ul><li>one</li><li>two</li></ul>',
    '<table><tr><td>x | y</td><td>z<br>w</td></tr><tr><td>1</td><td>2</td></tr></table>',
    '<ul><li><p><input type="checkbox" checked> done</p></li><li><input type="checkbox"> open</li></ul>',
    '<p><span class="katex"><annotation>x^2</annotation></span></p><div class="mermaid-diagram"><svg></svg></div><script>x()</script>',
  ])('converts %s as the page does', async (html) => {
    expect(await htmlToMarkdown(html, parseInert)).toBe(await htmlToMarkdown(html));
  });

  it('converts a Word file as the page does', async () => {
    const file = join(mkdtempSync(join(tmpdir(), 'docx-')), 'w.docx');
    execFileSync('/usr/bin/python3', ['-c', "import sys, docx\nd = docx.Document()\nd.add_heading('Plan', 1)\nd.add_paragraph('a | b', style='List Bullet')\nt = d.add_table(rows=2, cols=2)\nt.cell(0, 0).text = 'N'\nt.cell(1, 1).text = 'v'\nd.save(sys.argv[1])", file]);
    const b = readFileSync(file);
    const bytes = b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
    const md = await docxToMarkdown(bytes, parseInert);
    expect(md).toBe(await docxToMarkdown(bytes));
    expect(md).toContain('# Plan');
    expect(md).toContain('- a | b');
  }, HEAVY_TEST_BUDGET_MS);
});
