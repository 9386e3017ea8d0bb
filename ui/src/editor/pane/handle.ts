// The operations by which the rest of the interface acts on one pane's editor.
import { TextSelection } from '@milkdown/kit/prose/state';
import { imageInfoForElement, imageSrcForElement, listImageSources, replaceImageSource, selectImageForElement, updateImageForElement } from '../wysiwyg/imageOps';
import { cursorLineCol, viewOf, type Editor } from '../wysiwyg/editorSetup';
import { anchorToBlockIndex } from './anchors';
import { findEngine, findFieldWithKeyboard } from './findEngine';
import { findSteps, initialFindState, type FindState } from './handleFind';
import { takesEdits } from './loadGuard';
import { revealAround } from './blockWindow';
import { markFindMatch, scrollPosIntoView, showFindMatch } from './findHighlight';
import { formulaSpan } from './findText';
import type { FlatDoc } from './findEngine';
import { timed } from './findTiming';

export { emptyPaneHandle, type EditorPaneHandle } from './emptyHandle';
import type { EditorPaneHandle } from './emptyHandle';

export function createPaneHandle(
  editor: Editor,
  host: () => HTMLElement | null,
  find: FindState,
  flushMarkdown: () => string | null | void,
): EditorPaneHandle {
  const view = () => viewOf(editor);
  // A pane still loading its document takes no edits.
  const editable = () => {
    try {
      return view().editable && takesEdits(view().state);
    } catch {
      return false;
    }
  };

  // The flattened text of the last search: a match inside a formula is replaced in its source.
  let searched: FlatDoc | null = null;
  const steps = findSteps(find, {
    search: (query, opts) => {
      const engine = findEngine();
      if (!engine) return [];
      const flat = timed('find:flatten', () => engine.flattenDocText(view().state.doc));
      searched = flat;
      return timed('find:match', () => engine.findMatches(flat, query, opts));
    },
    select: (m) => {
      const v = view();
      // The blocks around a far match are drawn first, so it can be shown and scrolled to.
      timed('find:reveal', () => revealAround(v, m.from));
      const tr = v.state.tr.setSelection(TextSelection.create(v.state.doc, m.from, m.to)).scrollIntoView();
      timed('find:select', () => v.dispatch(markFindMatch(tr, { from: m.from, to: m.to })));
      // The editor takes the keyboard unless the find bar's field holds it,
      // which would take it straight back: in a long document every change
      // of focus restyles the whole editor.
      if (!findFieldWithKeyboard()) timed('find:focus', () => v.focus());
      // The editor scrolls only to a selection it holds the focus for; the
      // find bar may keep the focus, so the match is scrolled to here.
      timed('find:scroll', () => scrollPosIntoView(v, m.from));
    },
    replace: (matches, text) => {
      const v = view();
      const tr = v.state.tr;
      for (let i = matches.length - 1; i >= 0; i--) {
        const m = matches[i];
        const inFormula = searched ? formulaSpan(searched, v.state.doc, m) : null;
        if (inFormula) {
          const node = tr.doc.nodeAt(m.from)!;
          const value = String(node.attrs.value ?? '');
          const next = value.slice(0, inFormula.offset) + text + value.slice(inFormula.offset + inFormula.length);
          tr.setNodeMarkup(m.from, undefined, { ...node.attrs, value: next });
        } else {
          tr.insertText(text, m.from, m.to);
        }
      }
      v.dispatch(tr);
      showFindMatch(v, null);
      v.focus();
    },
  });

  return {
    editor,
    jumpToHeading: (text) => {
      if (!host()) return;
      const want = text.trim();
      try {
        const v = view();
        // Found in the document: a heading far from the viewport of a long
        // one is a placeholder until it is drawn.
        let at = -1;
        v.state.doc.descendants((node, pos) => {
          if (at >= 0) return false;
          if (node.type.name === 'heading' && node.textContent.trim() === want) at = pos;
          return !node.isTextblock;
        });
        if (at < 0) return;
        // A heading drawn only now is jumped to at once: a smooth scroll
        // through placeholders would draw the blocks it passes and shift it.
        const drawn = revealAround(v, at);
        const h = v.nodeDOM(at);
        if (h instanceof Element) h.scrollIntoView({ behavior: drawn ? 'auto' : 'smooth', block: 'center' });
      } catch {
        /* the editor is gone */
      }
    },
    getAnchor: () => {
      try {
        const $from = view().state.selection.$from;
        return { blockText: $from.parent.textContent, offsetInBlock: $from.parentOffset };
      } catch {
        return null;
      }
    },
    setCursorByAnchor: (anchor) => {
      try {
        const v = view();
        const blocks: { text: string; start: number; size: number }[] = [];
        v.state.doc.descendants((node, pos) => {
          if (node.isTextblock) {
            blocks.push({ text: node.textContent, start: pos + 1, size: node.content.size });
            return false;
          }
          return true;
        });
        const i = anchorToBlockIndex(
          blocks.map((b) => b.text),
          anchor,
        );
        if (i < 0) return;
        const b = blocks[i];
        const pos = b.start + Math.max(0, Math.min(anchor.offsetInBlock, b.size));
        v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, pos)).scrollIntoView());
        v.focus();
      } catch {
        /* the cursor stays where it is */
      }
    },
    focusedCursor: () => {
      try {
        const v = view();
        return v.hasFocus() ? cursorLineCol(v.state.selection) : null;
      } catch {
        return null;
      }
    },
    setCursorAt: ({ line, col }) => {
      try {
        const v = view();
        let n = 0;
        let found: { start: number; size: number } | null = null;
        v.state.doc.descendants((node, pos) => {
          if (n >= line) return false;
          if (node.isTextblock) {
            n++;
            found = { start: pos + 1, size: node.content.size };
            return false;
          }
          return true;
        });
        const b = found as { start: number; size: number } | null;
        if (!b) return;
        const pos = b.start + Math.max(0, Math.min(col - 1, b.size));
        v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, pos)).scrollIntoView());
        v.focus();
      } catch {
        /* the cursor stays where it is */
      }
    },
    findAll: steps.findAll,
    gotoMatch: steps.gotoMatch,
    // A pane still loading its document takes no replacement.
    replaceCurrent: (text) => editable() && steps.replaceCurrent(text),
    replaceAll: (text) => (editable() ? steps.replaceAll(text) : 0),
    // Clearing forgets the search too: no later step repeats it.
    clearFind: () => {
      Object.assign(find, initialFindState());
      try {
        showFindMatch(view(), null);
      } catch {
        /* the editor is gone */
      }
    },
    selectedText: () => {
      try {
        const { from, to } = view().state.selection;
        return view().state.doc.textBetween(from, to, '');
      } catch {
        return '';
      }
    },
    listImages: () => {
      try {
        return listImageSources(editor);
      } catch {
        return [];
      }
    },
    replaceImageSrc: (from, to) => {
      try {
        if (!editable()) return 0;
        return replaceImageSource(editor, from, to);
      } catch {
        return 0;
      }
    },
    imageSrcForElement: (el) => imageSrcForElement(editor, el),
    imageInfoForElement: (el) => imageInfoForElement(editor, el),
    updateImageForElement: (el, u) => editable() && updateImageForElement(editor, el, u),
    selectImageForElement: (el) => selectImageForElement(editor, el),
    flushMarkdown: () => flushMarkdown() ?? null,
  };
}
