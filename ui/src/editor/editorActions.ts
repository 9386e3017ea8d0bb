// The editor commands the menus and shortcuts run, reached without loading
// the editor's code up front (see editorCode.ts). They act on an editor,
// which exists only once that code has loaded.
import { editorCode } from './editorCode';
import type { Editor } from './wysiwyg/editorSetup';
import type * as Commands from './wysiwyg/editorCommands';

export type { Editor } from './wysiwyg/editorSetup';
export type { EditorCommandName } from './wysiwyg/editorCommands';

export const editorCommands = new Proxy({} as typeof Commands.editorCommands, {
  get: (_target, name) => editorCode().commands.editorCommands[name as keyof typeof Commands.editorCommands],
});

export const focusEditor = (editor: Editor): void => editorCode().commands.focusEditor(editor);
export const undoCommand = (editor: Editor): void => editorCode().commands.undoCommand(editor);
export const redoCommand = (editor: Editor): void => editorCode().commands.redoCommand(editor);
export const insertMathBlock = (editor: Editor): void => editorCode().commands.insertMathBlock(editor);
export const insertMermaidBlock = (editor: Editor): void => editorCode().commands.insertMermaidBlock(editor);
/** The ProseMirror view of an editor. */
export const viewOf = (editor: Editor) => editorCode().commands.viewOf(editor);
/** The image addresses of an editor's document, each once. */
export const listImageSources = (editor: Editor): string[] => editorCode().commands.listImageSources(editor);
/** Replaces an image address everywhere in the document; answers how many were replaced. */
export const replaceImageSource = (editor: Editor, from: string, to: string): number =>
  editorCode().commands.replaceImageSource(editor, from, to);
/** Inserts plain text, each line its own paragraph, never read as Markdown. */
export const pastePlainText = (editor: Editor, text: string): boolean =>
  editorCode().commands.pastePlainText(editor, text);
/** Inserts text carrying a link in place of the selection. */
export const insertLinkedText = (editor: Editor, text: string, href: string): boolean =>
  editorCode().commands.insertLinkedText(editor, text, href);
