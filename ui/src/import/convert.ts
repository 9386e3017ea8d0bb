// HTML and Word documents to Markdown. Imported HTML is parsed inert
// (`DOMParser`), never into the live page; the converters are loaded on first
// use.
import { isUnsafeAddress } from '../export/render';

export const DIAGRAM_PLACEHOLDER = '（Mermaid 图表：导入时无法还原源码）';

const DROPPED = 'script, style, svg, iframe, noscript, link, meta, title, object, embed, template';

/** Imported HTML made ready for conversion: no scripts, styles or frames, each
 *  typeset formula back to its TeX between dollar signs, each diagram a
 *  placeholder, and no script or non-image data addresses. */
export function cleanImportedHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  if (!doc.body) return html;
  for (const el of Array.from(doc.querySelectorAll(DROPPED))) el.remove();
  for (const el of Array.from(doc.querySelectorAll('.katex'))) {
    if (!el.isConnected) continue;
    const tex = el.querySelector('annotation')?.textContent?.trim();
    if (!tex) {
      el.remove();
      continue;
    }
    const display = el.closest('.katex-display') !== null;
    el.replaceWith(doc.createTextNode(display ? `$$${tex}$$` : `$${tex}$`));
  }
  for (const el of Array.from(doc.querySelectorAll('.mermaid-diagram'))) {
    el.replaceWith(doc.createTextNode(DIAGRAM_PLACEHOLDER));
  }
  for (const el of Array.from(doc.querySelectorAll('[href]'))) {
    if (isUnsafeAddress(el.getAttribute('href') ?? '', false)) el.removeAttribute('href');
  }
  for (const el of Array.from(doc.querySelectorAll('[src]'))) {
    if (isUnsafeAddress(el.getAttribute('src') ?? '', el.tagName === 'IMG')) el.removeAttribute('src');
  }
  return doc.body.innerHTML;
}

export async function htmlToMarkdown(html: string): Promise<string> {
  const { default: TurndownService } = await import('turndown');
  const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-' });
  try {
    const { gfm } = await import('turndown-plugin-gfm');
    service.use(gfm);
  } catch {
    /* the conversion goes on without tables, strikethrough and task items */
  }
  return service.turndown(cleanImportedHtml(html));
}

/** What a Word file may inflate to, and how many parts it may have. */
export const DOCX_INFLATE_BUDGET = 200 * 1024 * 1024;
export const DOCX_MAX_PARTS = 10_000;
export const DOCX_TOO_LARGE = 'Word 文档解压后过大或结构异常，已拒绝导入';

/** Reads the zip's central directory and refuses a file whose parts would
 *  inflate beyond the budget, before any part is inflated. */
export function checkDocxBudget(bytes: ArrayBuffer): void {
  const v = new DataView(bytes);
  let eocd = -1;
  for (let i = bytes.byteLength - 22; i >= Math.max(0, bytes.byteLength - 22 - 0xffff); i--) {
    if (v.getUint32(i, true) === 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) throw new Error('不是有效的 Word（.docx）文件');
  const count = v.getUint16(eocd + 10, true);
  let at = v.getUint32(eocd + 16, true);
  if (count > DOCX_MAX_PARTS || count === 0xffff) throw new Error(DOCX_TOO_LARGE);
  let total = 0;
  for (let n = 0; n < count; n++) {
    if (at + 46 > bytes.byteLength || v.getUint32(at, true) !== 0x02014b50) throw new Error('不是有效的 Word（.docx）文件');
    const compressed = v.getUint32(at + 20, true);
    const size = v.getUint32(at + 24, true);
    if (size === 0xffffffff || compressed === 0xffffffff) throw new Error(DOCX_TOO_LARGE);
    total += size;
    if (total > DOCX_INFLATE_BUDGET) throw new Error(DOCX_TOO_LARGE);
    at += 46 + v.getUint16(at + 28, true) + v.getUint16(at + 30, true) + v.getUint16(at + 32, true);
  }
}

export async function docxToMarkdown(bytes: ArrayBuffer): Promise<string> {
  checkDocxBudget(bytes);
  const mammoth = await import('mammoth');
  const convert = (mammoth.default ?? mammoth).convertToHtml;
  const { value } = await convert({ arrayBuffer: bytes });
  return htmlToMarkdown(value);
}

/** The tab title of an imported file: its name without the import extension. */
export function importedTitle(fileName: string): string {
  return fileName.replace(/\.(html?|docx)$/i, '') || '导入文档';
}

export const isWordFile = (name: string) => /\.docx$/i.test(name);
