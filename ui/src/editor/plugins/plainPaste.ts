// Plain text of several lines is pasted literally, one paragraph per line,
// before the clipboard plugin would read it as Markdown. A single line, HTML
// and files are left to the clipboard and upload plugins.
import { Plugin } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { insertPlainLines } from '../wysiwyg/editorCommands';

/** The plain text of a paste this plugin takes, or null. */
export function plainLinesOf(data: DataTransfer | null): string | null {
  if (!data) return null;
  if (data.files && data.files.length > 0) return null;
  if (data.getData('text/html')) return null;
  const text = data.getData('text/plain');
  if (!text || !/[\r\n]/.test(text)) return null;
  return text;
}

export const plainPastePlugin = $prose(
  () =>
    new Plugin({
      props: {
        handleDOMEvents: {
          paste(view, event) {
            const text = plainLinesOf(event.clipboardData);
            if (text === null) return false;
            insertPlainLines(view, text);
            event.preventDefault();
            return true;
          },
        },
      },
    }),
);
