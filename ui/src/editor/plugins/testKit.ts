// Shared by the plugin tests: real editors with the plugins installed, the
// cursor put at a text, and keys sent through the editor's own key handling.
import { expect } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { viewOf, type Editor } from '../wysiwyg/editorSetup';
import './registerTextPlugins';

// jsdom lays nothing out and its ranges have no boxes; the editor asks for
// them when it scrolls the cursor into view.
if (!Range.prototype.getClientRects) {
  const none = () => new DOMRect(0, 0, 0, 0);
  Range.prototype.getBoundingClientRect = none;
  Range.prototype.getClientRects = () => Object.assign([none()], { item: () => none() }) as unknown as DOMRectList;
}

/** Position of `offset` characters into the first text that contains `needle`. */
export function posOf(view: EditorView, needle: string, offset = needle.length): number {
  let pos = -1;
  view.state.doc.descendants((node, p) => {
    if (pos >= 0) return false;
    if (node.isText) {
      const i = node.text!.indexOf(needle);
      if (i >= 0) pos = p + i + offset;
    }
    return true;
  });
  expect(pos, `text ${needle}`).toBeGreaterThanOrEqual(0);
  return pos;
}

export function select(view: EditorView, from: number, to = from): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
}

export function cursorAt(e: Editor, needle: string, offset?: number): EditorView {
  const view = viewOf(e);
  select(view, posOf(view, needle, offset));
  return view;
}

/** A keydown on the editor's element, as the browser sends it; returns the event. */
export function press(view: EditorView, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  view.dom.dispatchEvent(e);
  return e;
}

/** Top-level blocks as "type:text" lines. */
export function blocks(view: EditorView): string[] {
  const out: string[] = [];
  view.state.doc.forEach((n) => out.push(`${n.type.name}:${n.textContent}`));
  return out;
}
