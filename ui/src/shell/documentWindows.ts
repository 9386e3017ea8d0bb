// Document windows: a document opened in a window of its own, labelled "doc-"
// and the creation time in milliseconds (a counter suffix keeps two windows
// made in the same millisecond apart), showing the page with the file in
// its address.
import { hostWebviews } from '../bridge/platform';
import { baseName } from '../bridge/paths';
import { errorText } from '../editor/documents';
import { shellWindow } from './windowShell';

let lastStamp = 0;
let sameStampCount = 0;

/** "doc-<ms>", or "doc-<ms>-<n>" for the n-th further window of the same millisecond. */
export function documentWindowLabel(now = Date.now()): string {
  if (now === lastStamp) {
    sameStampCount += 1;
    return `doc-${now}-${sameStampCount}`;
  }
  lastStamp = now;
  sameStampCount = 0;
  return `doc-${now}`;
}

export function documentWindowUrl(path: string): string {
  return `index.html?file=${encodeURIComponent(path)}`;
}

export function openWindowFailedText(e: unknown): string {
  return `打开新窗口失败：${errorText(e)}`;
}

/** Opens the document in a new window; in a plain browser nothing happens. */
export async function openInNewWindow(path: string, showError: (text: string) => void): Promise<void> {
  try {
    const webviews = hostWebviews();
    if (!webviews) return;
    await webviews.create(documentWindowLabel(), {
      url: documentWindowUrl(path),
      title: baseName(path),
      width: 1280,
      height: 820,
      minWidth: 920,
      minHeight: 600,
      decorations: false,
    });
  } catch (e) {
    showError(openWindowFailedText(e));
  }
}

/** Destroys the current window without a further close request; a failure is not reported. */
export function destroyCurrentWindow(): void {
  shellWindow()
    ?.destroy()
    .catch(() => undefined);
}
