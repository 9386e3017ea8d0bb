// Importing an HTML or Word file as a new untitled Markdown tab.
import { baseName } from '../bridge/paths';
import type { BrowserImportPick } from '../bridge/platform';
import { htmlToMarkdown, importedTitle, isWordFile } from './convert';
import { docxImporter } from './docxImport';

export interface ImportFlowDeps {
  isDesktop(): boolean;
  pickImportFile(): Promise<string | null>;
  readFileBytes(path: string): Promise<ArrayBuffer>;
  readTextFile(path: string): Promise<{ content: string }>;
  browserPickImportFile(): Promise<BrowserImportPick | null>;
  /** Opens a new clean tab without a path. */
  openTab(title: string, content: string): void;
  showNotice(text: string): void;
  showError(text: string): void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function importDocumentFlow(d: ImportFlowDeps): Promise<void> {
  try {
    let name: string;
    let markdown: string;
    if (d.isDesktop()) {
      const path = await d.pickImportFile();
      if (!path) return;
      name = baseName(path);
      markdown = isWordFile(name)
        ? await docxImporter.toMarkdown(await d.readFileBytes(path))
        : await htmlToMarkdown((await d.readTextFile(path)).content);
    } else {
      const picked = await d.browserPickImportFile();
      if (!picked) return;
      name = picked.name;
      markdown = 'buffer' in picked ? await docxImporter.toMarkdown(picked.buffer) : await htmlToMarkdown(picked.text);
    }
    const title = importedTitle(name);
    d.openTab(title, markdown);
    d.showNotice(`已导入《${title}》并转换为 Markdown`);
  } catch (e) {
    d.showError(errorText(e));
  }
}
