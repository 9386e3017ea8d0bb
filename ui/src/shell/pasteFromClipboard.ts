// "粘贴" from the Edit menu and the editor's context menu. The WYSIWYG editor
// takes the clipboard's plain text line by line (never parsed as Markdown);
// source mode, an empty clipboard or one the page may not read fall back to
// the page's own paste command.
import { pastePlainText } from '../editor/editorActions';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import type { SourceEditorHandle } from '../editor/source/sourceTypes';

export interface PastePorts {
  sourceMode(): boolean;
  /** Focuses the source editor (source mode only). */
  focusSource(): void;
  /** Inserts the text into the active WYSIWYG editor; false without one. */
  pastePlainText(text: string): boolean;
  readClipboardText(): Promise<string>;
  /** The page's own paste command. */
  nativePaste(): void;
}

export async function pasteFromClipboard(p: PastePorts): Promise<void> {
  if (p.sourceMode()) {
    p.focusSource();
    p.nativePaste();
    return;
  }
  let text = '';
  try {
    text = await p.readClipboardText();
  } catch {
    text = '';
  }
  if (text !== '' && p.pastePlainText(text)) return;
  p.nativePaste();
}

/** The page's clipboard, where it has one. */
export function readClipboardText(): Promise<string> {
  if (!navigator.clipboard?.readText) return Promise.reject(new Error('no clipboard'));
  return navigator.clipboard.readText();
}

/** The paste of a window's editing area. */
export function pasteInto(area: () => EditorAreaApi): () => void {
  return () =>
    void pasteFromClipboard({
      sourceMode: () => area().sourceMode,
      focusSource: () => (area().sourceEditorRef.current as SourceEditorHandle | null)?.focus(),
      pastePlainText: (text) => {
        const editor = area().activeHandle()?.editor;
        return !!editor && pastePlainText(editor, text);
      },
      readClipboardText,
      nativePaste: () => void document.execCommand('paste'),
    });
}
