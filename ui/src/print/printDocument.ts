// Printing the active document through the web view's print dialog (which
// also offers printing to a PDF file). The print style shows only the active
// tab's document. A long document loads into its pane in chunks; printing
// waits for the whole of it, up to a cap, so a print never silently leaves
// out most of the document.

export const PRINT_HINT = '在打印对话框中可选择「打印到文件」导出 PDF';
export const PRINT_PARTIAL_NOTICE = '文档仍在载入，打印内容可能不完整';
export const SOURCE_SWITCH_WAIT_MS = 3000;
export const LOAD_WAIT_MS = 30_000;
const POLL_MS = 50;

export interface PrintDeps {
  hasActiveTab(): boolean;
  sourceMode(): boolean;
  leaveSourceMode(): void;
  /** The active tab's WYSIWYG editor exists. */
  editorReady(): boolean;
  /** The active pane holds the whole document (no chunk still on its way). */
  fullyLoaded(): boolean;
  showNotice(text: string): void;
  openPrintDialog(): void;
  /** Timer and frame hooks (the page's own by default). */
  wait?: (ms: number) => Promise<void>;
  now?: () => number;
}

const pageWait = (ms: number) => new Promise<void>((r) => window.setTimeout(r, ms));
const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

async function pollUntil(check: () => boolean, capMs: number, wait: (ms: number) => Promise<void>, now: () => number) {
  const start = now();
  while (!check()) {
    if (now() - start >= capMs) return false;
    await wait(POLL_MS);
  }
  return true;
}

export async function printDocument(d: PrintDeps): Promise<void> {
  if (!d.hasActiveTab()) return;
  const wait = d.wait ?? pageWait;
  const now = d.now ?? (() => performance.now());
  d.showNotice(PRINT_HINT);
  if (d.sourceMode()) {
    d.leaveSourceMode();
    await pollUntil(d.editorReady, SOURCE_SWITCH_WAIT_MS, wait, now);
    if (!d.wait) await nextFrame();
  } else {
    await wait(60);
  }
  if (!(await pollUntil(() => d.editorReady() && d.fullyLoaded(), LOAD_WAIT_MS, wait, now))) {
    d.showNotice(PRINT_PARTIAL_NOTICE);
  }
  d.openPrintDialog();
}

/** The DOM reading of the active pane's state. */
export function activePaneState(root: ParentNode = document): { ready: boolean; loaded: boolean } {
  const pane = root.querySelector('.editor-scroll.tab-pane.active');
  if (!pane) return { ready: false, loaded: false };
  const ready = pane.querySelector('.ProseMirror') !== null;
  const loading = pane.querySelector('.pane-loading, .pane-loading-badge') !== null;
  return { ready, loaded: ready && !loading };
}
