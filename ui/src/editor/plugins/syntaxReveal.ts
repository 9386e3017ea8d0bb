// Shows the Markdown markers of the textblock that holds the cursor: "#"s of
// a heading, "> " inside a quote, and the markers of every marked text run
// the selection touches. Only that one textblock is looked at.
//
// While an input method composes, nothing is redrawn: the markers are only
// mapped through each transaction, so they never drift into the composed
// text or past the end of the document. They are rebuilt once the editor has
// read the composed text (right after compositionend).
import type { Mark } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, type EditorState } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

export interface MarkerPair {
  before: string;
  after: (mark: Mark) => string;
}

export const MARKDOWN_MARKERS: Readonly<Record<string, MarkerPair>> = {
  strong: { before: '**', after: () => '**' },
  emphasis: { before: '*', after: () => '*' },
  inlineCode: { before: '`', after: () => '`' },
  strike_through: { before: '~~', after: () => '~~' },
  link: { before: '[', after: (m) => `](${typeof m.attrs.href === 'string' ? m.attrs.href : ''})` },
};

export const syntaxRevealKey = new PluginKey<DecorationSet>('syntax-reveal');

function markerWidget(pos: number, text: string, side: number): Decoration {
  return Decoration.widget(
    pos,
    (view) => {
      const span = view.dom.ownerDocument.createElement('span');
      span.className = 'md-marker';
      span.textContent = text;
      return span;
    },
    // Drawn outside the marks around it, so a marker never looks bold or
    // like a link; the key lets an unchanged marker keep its element.
    { side, marks: [], key: `${side}|${text}` },
  );
}

function headingLevel(level: unknown): number {
  return typeof level === 'number' && Number.isInteger(level) && level >= 1 ? level : 1;
}

/**
 * The markers of the textblock holding the selection's start. Widgets at one
 * position are ordered by side: block markers first ("> " before the
 * heading's "#"s, as Markdown writes them), then openers in mark order, then
 * closers in reverse mark order, so nested marks close inside out. Openers sit
 * left of their position and closers right of it, except where one run ends
 * and the next begins: there the closers go left and the openers right, so
 * the first run's closers come before the second run's openers.
 */
export function syntaxRevealDecorations(state: EditorState): DecorationSet {
  const sel = state.selection;
  const $from = sel.$from;
  const block = $from.parent;
  if (!block.isTextblock) return DecorationSet.empty;
  const start = $from.start();
  const decos: Decoration[] = [];
  for (let d = $from.depth - 1; d > 0; d--) {
    if ($from.node(d).type.name === 'blockquote') {
      decos.push(markerWidget(start, '> ', -1000));
      break;
    }
  }
  if (block.type.name === 'heading') decos.push(markerWidget(start, '#'.repeat(headingLevel(block.attrs.level)) + ' ', -999));

  const runs: { from: number; to: number; marks: readonly Mark[] }[] = [];
  block.forEach((child, offset) => {
    if (!child.isText || child.marks.length === 0) return;
    const from = start + offset;
    const to = from + child.nodeSize;
    if (sel.from <= to && sel.to >= from) runs.push({ from, to, marks: child.marks });
  });
  const runStarts = new Set(runs.map((r) => r.from));
  const runEnds = new Set(runs.map((r) => r.to));
  for (const run of runs) {
    const shown = run.marks.filter((m) => Object.hasOwn(MARKDOWN_MARKERS, m.type.name));
    const n = shown.length;
    const openShared = runEnds.has(run.from);
    const closeShared = runStarts.has(run.to);
    shown.forEach((mark, i) => {
      const pair = MARKDOWN_MARKERS[mark.type.name];
      decos.push(markerWidget(run.from, pair.before, openShared ? 50 + i : -50 + i));
      decos.push(markerWidget(run.to, pair.after(mark), closeShared ? -50 + (n - 1 - i) : 50 + (n - 1 - i)));
    });
  }
  return decos.length ? DecorationSet.create(state.doc, decos) : DecorationSet.empty;
}

export const syntaxRevealPlugin = $prose(() => {
  // Set between compositionstart and the rebuild after compositionend.
  let composing = false;
  return new Plugin<DecorationSet>({
    key: syntaxRevealKey,
    state: {
      init: (_config, state) => syntaxRevealDecorations(state),
      apply(tr, prev, _old, state) {
        if (composing) return tr.docChanged ? prev.map(tr.mapping, tr.doc) : prev;
        if (tr.docChanged || tr.selectionSet || tr.getMeta(syntaxRevealKey) !== undefined) return syntaxRevealDecorations(state);
        return prev;
      },
    },
    props: {
      decorations(state) {
        return syntaxRevealKey.getState(state);
      },
    },
    view(view) {
      let ended = false;
      let destroyed = false;
      const onStart = () => {
        composing = true;
        ended = false;
      };
      const onEnd = () => {
        ended = true;
        // The editor reads the composed text from the page in a microtask it
        // queued in its own compositionend handler (which runs before this
        // one); the rebuild waits behind it, so no marker is redrawn over
        // text the editor has not taken yet.
        queueMicrotask(() => {
          if (!ended || destroyed) return;
          composing = false;
          view.dispatch(view.state.tr.setMeta(syntaxRevealKey, 'refresh'));
        });
      };
      view.dom.addEventListener('compositionstart', onStart);
      view.dom.addEventListener('compositionend', onEnd);
      return {
        destroy() {
          destroyed = true;
          view.dom.removeEventListener('compositionstart', onStart);
          view.dom.removeEventListener('compositionend', onEnd);
        },
      };
    },
  });
});
