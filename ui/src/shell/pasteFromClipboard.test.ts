import { describe, expect, it } from 'vitest';
import type { HostClipboard } from '../bridge/platform';
import { pasteFromClipboard, type PastePorts } from './pasteFromClipboard';

function ports(log: string[], o: { source: boolean; editor: boolean; host: HostClipboard | 'fails' | null; page?: string | null }): PastePorts {
  const { host } = o;
  return {
    sourceMode: () => o.source,
    focusSource: () => log.push('focus source'),
    pastePlainText: (t) => {
      log.push(`plain ${t}`);
      return o.editor;
    },
    readClipboardText: async () => {
      if (o.page === null || o.page === undefined) throw new DOMException('denied', 'NotAllowedError');
      return o.page;
    },
    nativePaste: () => log.push('native'),
    readHostClipboard:
      host === null
        ? null
        : async () => {
            if (host === 'fails') throw '读取剪贴板超时';
            return host;
          },
    pasteIntoSource: (t) => log.push(`source ${t}`),
    pasteIntoEditor: (clip) => (log.push(`editor ${JSON.stringify(clip)}`), o.editor),
  };
}

describe('paste from the clipboard without a host', () => {
  it.each([
    ['source mode: the source editor pastes itself', true, 'text', true, ['focus source', 'native']],
    ['text goes in as plain lines', false, 'a\n**b**', true, ['plain a\n**b**']],
    ['an empty clipboard falls back', false, '', true, ['native']],
    ['a clipboard the page may not read falls back', false, null, true, ['native']],
    ['no editor to take the text falls back', false, 'x', false, ['plain x', 'native']],
  ] as const)('%s', async (_name, source, clip, editor, want) => {
    const log: string[] = [];
    await pasteFromClipboard(ports(log, { source, editor, host: null, page: clip }));
    expect(log).toEqual(want);
  });
});

describe('paste from the clipboard through the host', () => {
  const clip = (text: string | null, html: string | null, image: string | null): HostClipboard => ({ text, html, image });
  it.each([
    ['text goes in as plain lines, even with HTML beside it', false, clip('a\nb', '<p>a</p><p>b</p>', null), ['plain a\nb']],
    ['HTML without text goes to the editor paste', false, clip(null, '<b>x</b>', null), ['editor {"text":null,"html":"<b>x</b>","image":null}']],
    ['a picture goes to the editor paste', false, clip(null, null, 'iVBO'), ['editor {"text":null,"html":null,"image":"iVBO"}']],
    ['text with a picture beside it is text', false, clip('name.png', null, 'iVBO'), ['plain name.png']],
    ['an empty clipboard pastes nothing', false, clip(null, null, null), []],
    ['an empty text counts as none', false, clip('', '<i>y</i>', null), ['editor {"text":null,"html":"<i>y</i>","image":null}']],
    ['source mode takes the text at its cursor', true, clip('# t', '<h1>t</h1>', null), ['focus source', 'source # t']],
    ['source mode with a picture only pastes nothing', true, clip(null, null, 'iVBO'), ['focus source']],
    ['a failed read pastes nothing and never asks the page', false, 'fails' as const, []],
  ] as const)('%s', async (_name, source, host, want) => {
    const log: string[] = [];
    await pasteFromClipboard(ports(log, { source, editor: true, host, page: 'page text' }));
    expect(log).toEqual(want);
  });
});
