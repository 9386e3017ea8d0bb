import { describe, expect, it } from 'vitest';
import { pasteFromClipboard } from './pasteFromClipboard';

describe('paste from the clipboard', () => {
  it.each([
    ['source mode: the source editor pastes itself', true, 'text', true, ['focus source', 'native']],
    ['text goes in as plain lines', false, 'a\n**b**', true, ['plain a\n**b**']],
    ['an empty clipboard falls back', false, '', true, ['native']],
    ['a clipboard the page may not read falls back', false, null, true, ['native']],
    ['no editor to take the text falls back', false, 'x', false, ['plain x', 'native']],
  ] as const)('%s', async (_name, source, clip, editor, want) => {
    const log: string[] = [];
    await pasteFromClipboard({
      sourceMode: () => source,
      focusSource: () => log.push('focus source'),
      pastePlainText: (t) => {
        log.push(`plain ${t}`);
        return editor;
      },
      readClipboardText: async () => {
        if (clip === null) throw new DOMException('denied', 'NotAllowedError');
        return clip;
      },
      nativePaste: () => log.push('native'),
    });
    expect(log).toEqual(want);
  });
});
