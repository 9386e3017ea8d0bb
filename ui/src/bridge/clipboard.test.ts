// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { CLIPBOARD_WRITE_FAILED, writeHtmlClipboard, type ClipboardWriters } from './clipboard';

// jsdom has no ClipboardItem; the page's one only carries its parts.
class FakeClipboardItem {
  constructor(readonly parts: Record<string, Blob>) {}
}
vi.stubGlobal('ClipboardItem', FakeClipboardItem);

function writers(desktop: boolean, o: { host?: () => Promise<unknown>; write?: () => Promise<void>; writeText?: () => Promise<void> } = {}) {
  const calls: unknown[][] = [];
  const w: ClipboardWriters = {
    desktop,
    host: async (text, html) => {
      calls.push(['host', text, html]);
      return o.host?.();
    },
    browser: {
      write: async (items) => {
        calls.push(['write', Object.keys((items[0] as unknown as FakeClipboardItem).parts)]);
        return o.write?.();
      },
      writeText: async (t) => {
        calls.push(['writeText', t]);
        return o.writeText?.();
      },
    },
  };
  return { w, calls };
}

const refused = () => Promise.reject(new DOMException('The request is not allowed by the user agent or the platform in the current context, possibly because the user denied permission.', 'NotAllowedError'));

describe('writeHtmlClipboard', () => {
  it('the desktop shell writes both kinds through the host, never the page', async () => {
    const { w, calls } = writers(true, { write: refused, writeText: refused });
    await writeHtmlClipboard('<p>x</p>', 'x', w);
    expect(calls).toEqual([['host', 'x', '<p>x</p>']]);
  });

  it('the web page writes HTML with its text through its own clipboard', async () => {
    const { w, calls } = writers(false);
    await writeHtmlClipboard('<p>x</p>', 'x', w);
    expect(calls).toEqual([['write', ['text/html', 'text/plain']]]);
  });

  it('a page that refuses HTML gets the page as text', async () => {
    const { w, calls } = writers(false, { write: refused });
    await writeHtmlClipboard('<p>x</p>', 'x', w);
    expect(calls).toEqual([['write', ['text/html', 'text/plain']], ['writeText', '<p>x</p>']]);
  });

  it.each([
    ['the page refusing everything', false, { write: refused, writeText: refused }, CLIPBOARD_WRITE_FAILED],
    ['a page without a clipboard', false, 'none', CLIPBOARD_WRITE_FAILED],
    ['the host failing in its words', true, { host: () => Promise.reject('写入剪贴板失败') }, '写入剪贴板失败'],
    ['the bridge failing in English', true, { host: () => Promise.reject('the application is still starting') }, CLIPBOARD_WRITE_FAILED],
  ] as const)('%s rejects with our own message', async (_what, desktop, o, message) => {
    const { w } = writers(desktop, o === 'none' ? {} : o);
    if (o === 'none') w.browser = undefined;
    await expect(writeHtmlClipboard('<p>x</p>', 'x', w)).rejects.toThrow(new Error(message));
  });
});
