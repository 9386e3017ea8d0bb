// The document as Markdown text.
import { editorViewCtx, serializerCtx } from '@milkdown/kit/core';
import type { Editor } from './editorSetup';

export function getMarkdown(editor: Editor): string {
  return editor.action((ctx) => ctx.get(serializerCtx)(ctx.get(editorViewCtx).state.doc));
}

