// The system clipboard for the page. In the desktop shell it goes through the
// host: the web view refuses the page's own clipboard outside a click, and a
// click's permission is gone once slow work (rendering a document) ran first.
// Without a host the browser's clipboard is used.
import { clipboardRead, clipboardWrite, isDesktop, type HostClipboard } from './platform';

export type { HostClipboard } from './platform';

export const CLIPBOARD_WRITE_FAILED = '写入剪贴板失败，请重试';

/** The clipboard as the host reads it; null without a host. */
export function hostClipboardReader(): (() => Promise<HostClipboard>) | null {
  return isDesktop() ? clipboardRead : null;
}

export interface ClipboardWriters {
  desktop: boolean;
  host(text: string, html?: string): Promise<unknown>;
  browser: Pick<Clipboard, 'write' | 'writeText'> | undefined;
}

const defaultWriters = (): ClipboardWriters => ({
  desktop: isDesktop(),
  host: clipboardWrite,
  browser: typeof navigator === 'undefined' ? undefined : navigator.clipboard,
});

/**
 * Puts HTML with its plain text on the clipboard. Without a host the
 * browser's clipboard takes both, or the page as plain text where it refuses
 * HTML. A failure rejects with one message of our own, never the browser's.
 */
export async function writeHtmlClipboard(html: string, plain: string, w: ClipboardWriters = defaultWriters()): Promise<void> {
  try {
    if (w.desktop) {
      await w.host(plain, html);
      return;
    }
    if (!w.browser) throw new Error('no clipboard');
    try {
      await w.browser.write([
        new ClipboardItem({
          'text/html': new Blob([html], { type: 'text/html' }),
          'text/plain': new Blob([plain], { type: 'text/plain' }),
        }),
      ]);
    } catch {
      await w.browser.writeText(html);
    }
  } catch (e) {
    // The host answers in the user's words; anything else gets ours.
    throw new Error(typeof e === 'string' && /[\u4e00-\u9fff]/.test(e) ? e : CLIPBOARD_WRITE_FAILED);
  }
}

/**
 * Hands text and HTML to the paste handling of `target` (an editor's element)
 * as a paste from the keyboard would. False where the page cannot make a
 * paste event carry data.
 */
export function dispatchPaste(target: EventTarget, text: string, html = ''): boolean {
  try {
    const data = new DataTransfer();
    if (text) data.setData('text/plain', text);
    if (html) data.setData('text/html', html);
    const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
    if (!event.clipboardData) return false;
    target.dispatchEvent(event);
    return true;
  } catch {
    return false;
  }
}
