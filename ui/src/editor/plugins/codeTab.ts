// Tab and Shift+Tab in a code block indent and outdent the lines the
// selection covers by two spaces. Tab never leaves a code block.
import { Plugin } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { isComposingEvent } from './isComposingEvent';
import { isTabKey } from './tabKey';

/** Offsets (in the block's text) of the starts of the lines from `from` to `to`. */
function lineStarts(text: string, from: number, to: number, empty: boolean): number[] {
  const starts = [text.lastIndexOf('\n', from - 1) + 1];
  for (let nl = text.indexOf('\n', starts[0]); nl !== -1 && nl < to; nl = text.indexOf('\n', nl + 1)) starts.push(nl + 1);
  // A selection that ends right at the start of a line leaves that line out.
  if (!empty && starts.length > 1 && starts[starts.length - 1] === to) starts.pop();
  return starts;
}

/**
 * Indents (or outdents) every line of the code block at the selection's start
 * that the selection covers, in one transaction, which is dispatched even
 * when it changes nothing. False when the selection does not start in a code block.
 */
export function indentCodeLines(view: EditorView, outdent: boolean): boolean {
  const { state } = view;
  const { $from, to, empty } = state.selection;
  const block = $from.parent;
  if (block.type.name !== 'code_block') return false;
  const start = $from.start();
  const text = block.textContent;
  const endOffset = Math.min(Math.max(to - start, 0), text.length);
  const tr = state.tr;
  const starts = lineStarts(text, $from.parentOffset, endOffset, empty);
  for (let i = starts.length - 1; i >= 0; i--) {
    const pos = start + starts[i];
    if (!outdent) tr.insertText('  ', pos);
    else if (text.startsWith('  ', starts[i])) tr.delete(pos, pos + 2);
    else if (text[starts[i]] === ' ') tr.delete(pos, pos + 1);
  }
  view.dispatch(tr);
  return true;
}

export const codeTabPlugin = $prose(
  () =>
    new Plugin({
      props: {
        handleKeyDown(view, event) {
          if (!isTabKey(event) || event.ctrlKey || event.metaKey || event.altKey || isComposingEvent(event)) return false;
          if (view.state.selection.$from.parent.type.name !== 'code_block') return false;
          indentCodeLines(view, event.shiftKey);
          event.preventDefault();
          return true;
        },
      },
    }),
);
