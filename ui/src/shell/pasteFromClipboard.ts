// "粘贴" from the Edit menu and the editor's context menu. The WYSIWYG editor
// takes the clipboard's plain text line by line (never parsed as Markdown).
// In the desktop shell the clipboard is read through the host, since the web
// view lets the page read it only inside a paste from the keyboard: with no
// text on it, its HTML or picture goes to the editor's own paste (HTML through
// the paste conversion, a picture into the asset folder); source mode takes
// the text at its cursor. Without a host, the page's clipboard is read, and
// source mode, an empty clipboard or one the page may not read fall back to
// the page's own paste command.
import { dispatchPaste, hostClipboardReader, type HostClipboard } from '../bridge/clipboard';
import { pastePlainText, viewOf } from '../editor/editorActions';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import type { SourceEditorHandle } from '../editor/source/sourceTypes';
import { deliverHostPaste } from '../imageRules/transferRoute';

export interface PastePorts {
  sourceMode(): boolean;
  /** Focuses the source editor (source mode only). */
  focusSource(): void;
  /** Inserts the text into the active WYSIWYG editor; false without one. */
  pastePlainText(text: string): boolean;
  readClipboardText(): Promise<string>;
  /** The page's own paste command. */
  nativePaste(): void;
  /** The clipboard as the host reads it; null without a host. */
  readHostClipboard: (() => Promise<HostClipboard>) | null;
  /** Pastes text at the cursor of the focused source editor. */
  pasteIntoSource(text: string): void;
  /** Hands the clipboard to the active WYSIWYG editor's own paste; false without one. */
  pasteIntoEditor(clip: HostClipboard): boolean;
}

export async function pasteFromClipboard(p: PastePorts): Promise<void> {
  if (p.readHostClipboard) {
    await pasteThroughHost(p, p.readHostClipboard);
    return;
  }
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

async function pasteThroughHost(p: PastePorts, read: () => Promise<HostClipboard>): Promise<void> {
  let clip: HostClipboard;
  try {
    clip = await read();
  } catch {
    return;
  }
  if (p.sourceMode()) {
    p.focusSource();
    if (clip.text) p.pasteIntoSource(clip.text);
    return;
  }
  if (clip.text && p.pastePlainText(clip.text)) return;
  if (clip.html || clip.image) p.pasteIntoEditor({ ...clip, text: null });
}

/** The page's clipboard, where it has one. */
export function readClipboardText(): Promise<string> {
  if (!navigator.clipboard?.readText) return Promise.reject(new Error('no clipboard'));
  return navigator.clipboard.readText();
}

/** Text at the cursor of the focused element, as a paste from the keyboard puts it there. */
function pasteAtFocus(text: string): void {
  const target = document.activeElement;
  if (target && dispatchPaste(target, text)) return;
  document.execCommand('insertText', false, text);
}

/** The paste of a window's editing area. */
export function pasteInto(area: () => EditorAreaApi): () => void {
  const editor = () => area().activeHandle()?.editor ?? null;
  return () =>
    void pasteFromClipboard({
      sourceMode: () => area().sourceMode,
      focusSource: () => (area().sourceEditorRef.current as SourceEditorHandle | null)?.focus(),
      pastePlainText: (text) => {
        const e = editor();
        return !!e && pastePlainText(e, text);
      },
      readClipboardText,
      nativePaste: () => void document.execCommand('paste'),
      readHostClipboard: hostClipboardReader(),
      pasteIntoSource: pasteAtFocus,
      pasteIntoEditor: (clip) => {
        const e = editor();
        if (!e) return false;
        deliverHostPaste(viewOf(e).dom, clip);
        return true;
      },
    });
}
