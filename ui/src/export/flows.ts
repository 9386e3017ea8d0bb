// The export flows of the active tab: HTML file export (relative or embedded
// images) and copy as HTML. Each takes the tab's latest text first.
import { baseName, dirOf, joinPath } from '../bridge/paths';
import type { FileStat } from '../bridge/platform';
import type { Tab } from '../editor/tabs';
import { embedResolverFor, localImagePath } from './images';
import { utf8OverLimit } from '../common/utf8';
import type { ExportOptions, ReadExport } from './render';

/** The renderer, with its HTML parser and code colouring, is loaded by the
 *  first export or copy, not with the window. */
async function renderHtmlDocument(markdown: string, options: ExportOptions, read?: Promise<ReadExport>): Promise<string> {
  return (await import('./render')).renderHtmlDocument(markdown, options, read);
}

/** Starts reading the Markdown (and loading the renderer, and colouring the
 *  code) while the save dialog is open; a read nobody takes is dropped
 *  without a message. */
function readAhead(markdown: string): Promise<ReadExport> {
  const read = import('./render').then((m) => m.readExportMarkdown(markdown));
  read.catch(() => undefined);
  return read;
}

export const UNSAVED_RELATIVE_TEXT =
  '当前文档尚未保存到磁盘，相对路径模式无法定位图片；请先保存文档，或改用「图片内嵌」模式导出';
export const TOO_LARGE_TEXT = '文档过大（超过 64MB），无法保存';
export const COPIED_TEXT = '已复制为 HTML（图片已内嵌、公式为 MathML、Mermaid 为图片），可粘贴到 Word/公众号';
export const MAX_PAGE_BYTES = 64 * 1024 * 1024;

export interface ExportFlowsDeps {
  /** The active tab with what was typed last, or null. */
  activeTab(): Tab | null;
  /** The document theme of a tab's export. */
  themeOf(tab: Tab): string;
  closeDialog(): void;
  showNotice(text: string): void;
  showError(text: string): void;
  isDesktop(): boolean;
  pickHtmlSavePath(defaultPath: string): Promise<string | null>;
  writeTextFile(path: string, content: string, keepBom: boolean): Promise<void>;
  statFile(path: string): Promise<FileStat>;
  readFileBase64(path: string): Promise<string>;
  downloadText(name: string, text: string, type: string): void;
  /** Puts HTML with its plain text on the clipboard. */
  writeClipboard(html: string, plain: string): Promise<void>;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Distinct sources of Markdown image syntax, in order of appearance. */
export function markdownImageSources(markdown: string): string[] {
  const out = new Set<string>();
  for (const m of markdown.matchAll(/!\[[^\]]*\]\(([^)\s]*)/g)) out.add(m[1]);
  return [...out];
}

/** How many images written with Markdown image syntax name no existing file;
 *  sources are resolved the way the export resolves them. */
export async function countMissingImages(
  docPath: string,
  markdown: string,
  statFile: (p: string) => Promise<FileStat>,
): Promise<number> {
  const paths = markdownImageSources(markdown)
    .filter((s) => !/^(https?:|data:)/i.test(s))
    .map((s) => localImagePath(docPath, s));
  const missing = await Promise.all(
    paths.map(async (p) => {
      if (p === null) return false;
      try {
        return !(await statFile(p)).exists;
      } catch {
        return true;
      }
    }),
  );
  return missing.filter(Boolean).length;
}

export function createExportFlows(d: ExportFlowsDeps) {
  async function exportHtmlFlow(mode: 'relative' | 'embed'): Promise<void> {
    d.closeDialog();
    const tab = d.activeTab();
    if (!tab) return;
    try {
      const themeId = d.themeOf(tab);
      if (!d.isDesktop()) {
        const page = await renderHtmlDocument(tab.content, { title: tab.title, themeId, imageMode: mode });
        d.downloadText(`${tab.title}.html`, page, 'text/html;charset=utf-8');
        d.showNotice('已导出 HTML（浏览器下载）');
        return;
      }
      if (mode === 'relative' && !tab.path) {
        d.showError(UNSAVED_RELATIVE_TEXT);
        return;
      }
      const proposed = mode === 'relative' && tab.path ? joinPath(dirOf(tab.path), `${tab.title}.html`) : `${tab.title}.html`;
      // The page's text does not depend on the file chosen until its tree is
      // read: the reading goes on while the dialog is open.
      const read = readAhead(tab.content);
      const target = await d.pickHtmlSavePath(proposed);
      if (!target) return;
      const page = await renderHtmlDocument(
        tab.content,
        {
          title: tab.title,
          themeId,
          imageMode: mode,
          resolveImage: embedResolverFor(tab.path, d.readFileBase64),
          docDir: tab.path ? dirOf(tab.path) : undefined,
          exportDir: dirOf(target),
        },
        read,
      );
      if (utf8OverLimit(page, MAX_PAGE_BYTES)) {
        d.showError(TOO_LARGE_TEXT);
        return;
      }
      await d.writeTextFile(target, page, false);
      if (mode === 'relative' && tab.path) {
        const missing = await countMissingImages(tab.path, tab.content, d.statFile);
        if (missing > 0) {
          d.showNotice(`已导出 HTML，但有 ${missing} 张图片在文档旁未找到，相对链接会失效（先确认编辑器里图片是否正常显示）`);
          return;
        }
      }
      if (mode === 'embed' && tab.path) {
        const failed = countUnembedded(page);
        if (failed > 0) {
          d.showNotice(`已导出 HTML：${baseName(target)}，但有 ${failed} 张图片未能内嵌，仍为原路径`);
          return;
        }
      }
      d.showNotice(`已导出 HTML：${baseName(target)}`);
    } catch (e) {
      d.showError(errorText(e));
    }
  }

  async function copyAsHtml(): Promise<void> {
    d.closeDialog();
    const tab = d.activeTab();
    if (!tab) return;
    try {
      const page = await renderHtmlDocument(tab.content, {
        title: tab.title,
        themeId: d.themeOf(tab),
        imageMode: 'embed',
        resolveImage: d.isDesktop() ? embedResolverFor(tab.path, d.readFileBase64) : undefined,
        forClipboard: true,
        mermaidPng: true,
      });
      await d.writeClipboard(page, tab.content);
      d.showNotice(COPIED_TEXT);
    } catch (e) {
      d.showError(errorText(e));
    }
  }

  return { exportHtmlFlow, copyAsHtml };
}

/** Images of a written page whose source is still a local path. */
export function countUnembedded(page: string): number {
  let n = 0;
  for (const m of page.matchAll(/<img\b[^>]*?\ssrc="([^"]*)"/gi)) {
    const src = m[1];
    if (src !== '' && !/^(https?:|data:|\/\/|#)/i.test(src)) n++;
  }
  return n;
}
