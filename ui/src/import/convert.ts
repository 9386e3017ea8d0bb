// HTML and Word documents to Markdown. Imported HTML is parsed inert
// (`DOMParser` on the page, a script-only DOM in a worker), never into the live
// page; the converters are loaded on first use.
import { isUnsafeAddress } from '../export/unsafeAddress';

/** Parses HTML into a document that runs and loads nothing. */
export type InertHtmlParser = (html: string) => Document;

const parseOnPage: InertHtmlParser = (html) => new DOMParser().parseFromString(html, 'text/html');

export const DIAGRAM_PLACEHOLDER = '（Mermaid 图表：导入时无法还原源码）';

const DROPPED = 'script, style, svg, iframe, noscript, link, meta, title, object, embed, template';

/** Imported HTML made ready for conversion: no scripts, styles or frames, each
 *  typeset formula back to its TeX between dollar signs, each diagram a
 *  placeholder, and no script or non-image data addresses. */
export function cleanImportedHtml(html: string): string {
  return cleanImported(html, false, parseOnPage)?.innerHTML ?? html;
}

/** The attribute that marks a formula's TeX for the Markdown writer, which
 *  must write it as it stands (its escaping would change the formula). */
const TEX_MARK = 'data-imported-tex';

/** The cleaned body, or null when the document has none. */
function cleanImported(html: string, markFormulas: boolean, parse: InertHtmlParser): HTMLElement | null {
  const doc = parse(html);
  if (!doc.body) return null;
  for (const el of Array.from(doc.querySelectorAll(DROPPED))) el.remove();
  for (const el of Array.from(doc.querySelectorAll('.katex'))) {
    if (!el.isConnected) continue;
    const tex = el.querySelector('annotation')?.textContent?.trim();
    if (!tex) {
      el.remove();
      continue;
    }
    const display = el.closest('.katex-display') !== null;
    const text = display ? `$$${tex}$$` : `$${tex}$`;
    if (markFormulas) {
      const mark = doc.createElement('span');
      mark.setAttribute(TEX_MARK, text);
      mark.textContent = text;
      el.replaceWith(mark);
    } else {
      el.replaceWith(doc.createTextNode(text));
    }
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
  if (markFormulas) {
    tidyTables(doc);
    markTaskBoxes(doc);
  }
  return doc.body;
}

/** The attribute that marks a list item's task box ("checked" or "open"). */
const TASK_MARK = 'data-imported-task';

/**
 * A checkbox that opens a list item, directly or as the first thing of its
 * first paragraph (a loose list), is the item's task box. The space after it
 * is dropped: the box is written with its own.
 */
function markTaskBoxes(doc: Document): void {
  for (const box of Array.from(doc.querySelectorAll('li input'))) {
    if (box.getAttribute('type')?.toLowerCase() !== 'checkbox') continue;
    const parent = box.parentElement;
    const item = parent?.tagName === 'LI' ? parent : parent?.tagName === 'P' && parent.parentElement?.tagName === 'LI' && isFirstIn(parent.parentElement, parent) ? parent.parentElement : null;
    if (!item || !parent || !isFirstIn(parent, box)) continue;
    box.setAttribute(TASK_MARK, box.hasAttribute('checked') ? 'checked' : 'open');
    const next = box.nextSibling;
    if (next?.nodeType === 3) next.textContent = (next.textContent ?? '').replace(/^[ \t\n]+/, '');
  }
}

/** Nothing but blank text comes before `child` in `parent`. */
function isFirstIn(parent: Element, child: Node): boolean {
  for (let n = parent.firstChild; n && n !== child; n = n.nextSibling) {
    if (n.nodeType !== 3 || (n.textContent ?? '').trim() !== '') return false;
  }
  return true;
}

/** Tables without a header row (Word writes none) get their first row as the
 *  header, so that they become Markdown tables instead of staying HTML. */
function tidyTables(doc: Document): void {
  // A table cell holds one line in Markdown: paragraphs become line breaks.
  for (const p of Array.from(doc.querySelectorAll('td > p, th > p'))) {
    if (p.nextElementSibling?.tagName === 'P') p.after(doc.createElement('br'));
    p.replaceWith(...Array.from(p.childNodes));
  }
  for (const table of Array.from(doc.querySelectorAll('table'))) {
    const first = table.rows[0];
    if (!first || table.querySelector('th')) continue;
    for (const cell of Array.from(first.cells)) {
      const th = doc.createElement('th');
      th.innerHTML = cell.innerHTML;
      cell.replaceWith(th);
    }
  }
}

/** Markdown of an HTML text; `parse` is the page's own parser unless given. */
export async function htmlToMarkdown(html: string, parse: InertHtmlParser = parseOnPage): Promise<string> {
  const { default: TurndownService } = await import('turndown');
  const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-' });
  try {
    const { gfm } = await import('turndown-plugin-gfm');
    service.use(gfm);
  } catch {
    /* the conversion goes on without tables, strikethrough and task items */
  }
  // List items as "- " or "1. ", with their further lines indented to match.
  service.addRule('listItem', {
    filter: 'li',
    replacement: (content, node, options) => {
      const parent = node.parentNode as HTMLElement | null;
      let prefix = `${options.bulletListMarker} `;
      if (parent?.nodeName === 'OL') {
        const start = Number(parent.getAttribute('start') ?? '1') || 1;
        prefix = `${start + Array.prototype.indexOf.call(parent.children, node)}. `;
      }
      const body = content.replace(/^\n+/, '').replace(/\n+$/, '\n').replace(/\n(?=[^\n])/g, `\n${' '.repeat(prefix.length)}`);
      return prefix + body + (node.nextSibling && !/\n$/.test(body) ? '\n' : '');
    },
  });
  service.addRule('cellBreak', {
    filter: (node) => node.nodeName === 'BR' && (node as HTMLElement).closest('td, th') !== null,
    replacement: () => '<br>',
  });
  // A "|" inside a cell would end it: written as "\|", which GFM reads back as
  // "|" (in code spans of the cell too).
  service.addRule('tableCell', {
    filter: ['th', 'td'],
    replacement: (content, node) => {
      const first = !(node as HTMLElement).previousElementSibling;
      return `${first ? '| ' : ' '}${content.replace(/\|/g, '\\|')} |`;
    },
  });
  service.addRule('taskBox', {
    filter: (node) => node.nodeName === 'INPUT' && (node as HTMLElement).hasAttribute(TASK_MARK),
    replacement: (_content, node) => ((node as HTMLElement).getAttribute(TASK_MARK) === 'checked' ? '[x] ' : '[ ] '),
  });
  service.addRule('importedTex', {
    filter: (node) => node.nodeName === 'SPAN' && (node as HTMLElement).hasAttribute(TEX_MARK),
    replacement: (_content, node) => (node as HTMLElement).getAttribute(TEX_MARK) ?? '',
  });
  const body = cleanImported(html, true, parse);
  return service.turndown(body ?? html);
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

export async function docxToMarkdown(bytes: ArrayBuffer, parse: InertHtmlParser = parseOnPage): Promise<string> {
  checkDocxBudget(bytes);
  const mammoth = await import('mammoth');
  const convert = (mammoth.default ?? mammoth).convertToHtml;
  // The page's build reads `arrayBuffer`; the Node build (tests) reads `buffer`.
  const input = { arrayBuffer: bytes, buffer: bytes } as unknown as Parameters<typeof convert>[0];
  const { value } = await convert(input);
  return htmlToMarkdown(value, parse);
}

/** The tab title of an imported file: its name without the import extension. */
export function importedTitle(fileName: string): string {
  return fileName.replace(/\.(html?|docx)$/i, '') || '导入文档';
}

export const isWordFile = (name: string) => /\.docx$/i.test(name);
