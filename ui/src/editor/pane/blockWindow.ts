// A large document keeps a small editing DOM to lay out: of its top-level
// blocks only those in a window around the viewport (and the blocks that hold
// the selection's ends) are displayed. The others keep their DOM but are not
// displayed, and stand-ins of their height (measured once they were shown,
// estimated before) keep the scroll height and the scroll bar true. The
// document itself is whole, so saving, find, undo, copy and the outline see
// every block.
//
// The window is a range of block positions in the plugin's state, mapped
// through every change. Scrolling moves it (a check once a frame while
// scrolling); a selection put out of it with "scroll into view" (find, the
// outline, undo, Ctrl+End) moves it there first. A keystroke inside it only
// maps it: nothing walks the document on the path of a key.
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { CHUNK_APPEND } from './chunks';

/** Documents at least this long (in editor positions) are windowed. */
export const WINDOW_FROM = 150_000;

/** Class of the blocks shown, and of the stand-ins (see pane.css). */
export const SHOWN = 'vt-shown';
export const STAND_IN = 'vt-stand-in';
export const WINDOWED = 'vt-windowed';

export interface BlockWindow {
  active: boolean;
  /** Start of the first shown block and end of the last (block boundaries). */
  from: number;
  to: number;
  /** Heights in pixels of the blocks before `from` and after `to`. */
  above: number;
  below: number;
  decorations: DecorationSet;
}

interface WindowMove {
  from: number;
  to: number;
}

export const blockWindowKey = new PluginKey<BlockWindow>('paneBlockWindow');

// ---- heights ------------------------------------------------------------------

/** The page's measures of text, refined from the blocks shown. */
const metrics = { lineHeight: 28, charsPerLine: 70, blockGap: 16, viewport: 1000 };

const measured = new WeakMap<PMNode, number>();
const estimated = new WeakMap<PMNode, number>();

function estimateHeight(node: PMNode): number {
  let lines = 0;
  const count = (n: PMNode) => {
    lines += Math.max(1, Math.ceil(n.content.size / metrics.charsPerLine));
  };
  if (node.isTextblock) count(node);
  else if (node.isLeaf) lines = 1;
  else
    node.descendants((n) => {
      if (n.isTextblock) {
        count(n);
        return false;
      }
      if (n.isLeaf) lines++;
      return true;
    });
  return Math.max(1, lines) * metrics.lineHeight + metrics.blockGap;
}

/** The height a hidden block stands in with: measured when it was shown, else estimated. */
export function blockHeight(node: PMNode): number {
  const m = measured.get(node);
  if (m !== undefined) return m;
  let e = estimated.get(node);
  if (e === undefined) estimated.set(node, (e = estimateHeight(node)));
  return e;
}

// ---- the window -----------------------------------------------------------------

/** Start positions of the top-level blocks holding the selection's ends. */
function selectionBlocks(state: EditorState): number[] {
  const { anchor, head } = state.selection;
  const doc = state.doc;
  const starts = new Set<number>();
  for (const pos of [anchor, head]) {
    if (doc.childCount === 0) break;
    const at = Math.min(pos, doc.content.size - 1);
    const { offset } = doc.childAfter(Math.max(0, at));
    starts.add(offset);
  }
  return [...starts].sort((a, b) => a - b);
}

/** The block boundaries around [from, to): from the start of the block holding `from` to the end of the one holding `to - 1`. */
function snap(doc: PMNode, from: number, to: number): WindowMove {
  const size = doc.content.size;
  if (doc.childCount === 0) return { from: 0, to: 0 };
  from = Math.max(0, Math.min(from, size - 1));
  to = Math.max(from + 1, Math.min(to, size));
  const a = doc.childAfter(from);
  const b = doc.childAfter(to - 1);
  return { from: a.offset, to: b.offset + doc.child(b.index).nodeSize };
}

/** Blocks around `pos` filling about a screen and a half on either side, by their heights. */
export function windowAround(doc: PMNode, pos: number): WindowMove {
  if (doc.childCount === 0) return { from: 0, to: 0 };
  const reach = metrics.viewport * 1.5;
  const at = doc.childAfter(Math.max(0, Math.min(pos, doc.content.size - 1)));
  let from = at.offset;
  let to = at.offset + doc.child(at.index).nodeSize;
  let h = 0;
  for (let i = at.index - 1; i >= 0 && h < reach; i--) {
    const child = doc.child(i);
    from -= child.nodeSize;
    h += blockHeight(child);
  }
  h = 0;
  for (let i = at.index + 1; i < doc.childCount && h < reach; i++) {
    const child = doc.child(i);
    to += child.nodeSize;
    h += blockHeight(child);
  }
  return { from, to };
}

/**
 * The decorations of a window: the shown class on the blocks of [from, to)
 * and on `extra` blocks outside it, and one stand-in before every run of
 * hidden blocks. Walks the blocks outside the window only when `extra`
 * splits a run (the sums `above` and `below` cover the rest).
 */
function decorate(doc: PMNode, w: WindowMove & { above: number; below: number }, extra: number[]): DecorationSet {
  const decos: Decoration[] = [];
  const shown = (start: number, node: PMNode) => decos.push(Decoration.node(start, start + node.nodeSize, { class: SHOWN }));
  const standIn = (pos: number, height: number, side: number) => {
    if (height <= 0) return;
    const px = Math.round(height);
    decos.push(
      Decoration.widget(
        pos,
        () => {
          const el = document.createElement('div');
          el.className = STAND_IN;
          el.contentEditable = 'false';
          el.style.height = `${px}px`;
          return el;
        },
        { side, ignoreSelection: true, key: `${STAND_IN}:${px}` },
      ),
    );
  };
  const outside = extra.filter((p) => p < w.from || p >= w.to);
  if (outside.length === 0) {
    standIn(0, w.above, -1);
    standIn(w.to, w.below, -1);
  } else {
    // A selection end out of the window: runs of hidden blocks on both of its
    // sides. Each run's stand-in comes first in it, right after a shown block.
    let run = 0;
    let runStart = 0;
    doc.forEach((node, start) => {
      const inWindow = start >= w.from && start < w.to;
      if (inWindow || outside.includes(start)) {
        standIn(runStart, run, -1);
        run = 0;
        runStart = start + node.nodeSize;
        if (!inWindow) shown(start, node);
      } else run += blockHeight(node);
    });
    standIn(runStart, run, -1);
  }
  if (w.from < w.to) {
    let { index, offset } = doc.childAfter(w.from);
    while (offset < w.to && index < doc.childCount) {
      const node = doc.child(index);
      shown(offset, node);
      offset += node.nodeSize;
      index++;
    }
  }
  return DecorationSet.create(doc, decos);
}

/** Heights of the blocks before `from` and from `to` on. */
function sums(doc: PMNode, from: number, to: number): { above: number; below: number } {
  let above = 0;
  let below = 0;
  doc.forEach((node, start) => {
    if (start < from) above += blockHeight(node);
    else if (start >= to) below += blockHeight(node);
  });
  return { above, below };
}

function build(state: EditorState, w: WindowMove, threshold: number, known?: { above: number; below: number }): BlockWindow {
  const doc = state.doc;
  if (doc.content.size < threshold) {
    return { active: false, from: 0, to: doc.content.size, above: 0, below: 0, decorations: DecorationSet.empty };
  }
  const s = known ?? sums(doc, w.from, w.to);
  const full = { from: w.from, to: w.to, above: s.above, below: s.below };
  return { active: true, ...full, decorations: decorate(doc, full, selectionBlocks(state)) };
}

/** The ranges of the new document that the transaction's steps touched. */
function changedRanges(tr: Transaction): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_s, _e, start, end) => out.push({ from: rest.map(start, -1), to: rest.map(end, 1) }));
  });
  return out;
}

function apply(tr: Transaction, prev: BlockWindow, oldState: EditorState, state: EditorState, threshold: number): BlockWindow {
  const move = tr.getMeta(blockWindowKey) as WindowMove | undefined;
  const doc = state.doc;
  if (!prev.active && doc.content.size < threshold) {
    return tr.docChanged ? build(state, { from: 0, to: doc.content.size }, threshold) : prev;
  }
  if (move) return build(state, snap(doc, move.from, move.to), threshold);
  // Appended chunks of a loading document stay out of the window; an edit
  // that reaches the window joins it.
  const appended = tr.getMeta(CHUNK_APPEND) === true;
  let from = tr.mapping.map(prev.from, -1);
  let to = tr.mapping.map(prev.to, appended || !prev.active ? -1 : 1);
  const changed = tr.docChanged ? changedRanges(tr) : [];
  // Changes that reach the window join it (a replace all leaves the far ones hidden).
  for (let grown = !appended; grown; ) {
    grown = false;
    for (const c of changed) {
      if (c.from <= to && c.to >= from && (c.from < from || c.to > to)) {
        from = Math.min(from, c.from);
        to = Math.max(to, c.to);
        grown = true;
      }
    }
  }
  const inside = changed.every((c) => c.from >= from && c.to <= to);
  const head = state.selection.head;
  // A selection put out of the window and scrolled to: the window goes there.
  if (prev.active && tr.scrolledIntoView && (head < from || head >= to)) {
    return build(state, windowAround(doc, head), threshold);
  }
  if (!tr.docChanged) {
    if (!prev.active || state.selection.eq(oldState.selection)) return prev;
    const within = (p: number) => p >= prev.from && p < prev.to;
    const before = selectionBlocks(oldState);
    const after = selectionBlocks(state);
    if (before.every(within) && after.every(within)) return prev;
    if (before.length === after.length && before.every((p, i) => p === after[i])) return prev;
    return build(state, { from: prev.from, to: prev.to }, threshold, prev);
  }
  const w = snap(doc, from, to);
  const same = inside && prev.active && w.from === from && w.to === to;
  return build(state, w, threshold, same ? prev : undefined);
}

// ---- following the scroll -------------------------------------------------------

class WindowFollower {
  private frame = 0;
  private readonly scroller: HTMLElement | null;
  private readonly onScroll = () => this.schedule();

  constructor(private readonly view: EditorView) {
    this.scroller = view.dom.closest('.editor-scroll');
    this.scroller?.addEventListener('scroll', this.onScroll, { passive: true });
    window.addEventListener('resize', this.onScroll);
    this.schedule();
  }

  update(view: EditorView, prev: EditorState) {
    const now = blockWindowKey.getState(view.state);
    const before = blockWindowKey.getState(prev);
    // Blocks shown or hidden, or the heights beside the window changed (chunks
    // of a loading document, an edit out of the window).
    if (now && now !== before && (!before || now.active !== before.active || now.from !== before.from || now.to !== before.to || now.above !== before.above || now.below !== before.below))
      this.schedule();
  }

  destroy() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.scroller?.removeEventListener('scroll', this.onScroll);
    window.removeEventListener('resize', this.onScroll);
  }

  private schedule() {
    if (!this.frame) this.frame = requestAnimationFrame(() => ((this.frame = 0), this.check()));
  }

  /** Measures the shown blocks and moves the window when the viewport nears its edge. */
  private check() {
    const view = this.view;
    const st = blockWindowKey.getState(view.state);
    if (!st?.active || !this.scroller || view.isDestroyed) return;
    const port = this.scroller.getBoundingClientRect();
    if (port.height <= 0) return; // a hidden pane
    metrics.viewport = port.height;
    const doc = view.state.doc;
    // The shown blocks, top to bottom, with their tops on the page.
    const tops: { node: PMNode; start: number; top: number; el: HTMLElement }[] = [];
    let { index, offset } = doc.childAfter(st.from);
    for (; offset < st.to && index < doc.childCount; index++) {
      const node = doc.child(index);
      const el = view.nodeDOM(offset);
      if (el instanceof HTMLElement) tops.push({ node, start: offset, top: el.getBoundingClientRect().top, el });
      offset += node.nodeSize;
    }
    if (tops.length === 0) return;
    let chars = 0;
    let lines = 0;
    for (let i = 0; i < tops.length; i++) {
      const t = tops[i];
      const after = t.el.nextElementSibling;
      const next =
        i + 1 < tops.length
          ? tops[i + 1].top
          : after && (after.classList.contains(STAND_IN) || after.classList.contains(SHOWN))
            ? after.getBoundingClientRect().top
            : t.el.getBoundingClientRect().bottom;
      const h = next - t.top;
      if (h > 0) {
        measured.set(t.node, h);
        if (t.node.isTextblock && t.node.content.size > 200) {
          chars += t.node.content.size;
          lines += Math.max(1, (h - metrics.blockGap) / metrics.lineHeight);
        }
      }
    }
    if (lines > 0) metrics.charsPerLine = Math.max(20, chars / lines);
    const first = tops[0].top;
    const last = tops[tops.length - 1];
    const lastBottom = last.top + blockHeight(last.node);
    const margin = port.height;
    const coversTop = st.from === 0 || first <= port.top - margin / 2;
    const coversBottom = st.to >= doc.content.size || lastBottom >= port.bottom + margin / 2;
    const tooTall = first < port.top - 3 * margin || lastBottom > port.bottom + 3 * margin;
    if (coversTop && coversBottom && !tooTall) return;
    // Walk the blocks by their heights from the top of the content.
    const contentTop = first - st.above;
    const want = { top: port.top - margin, bottom: port.bottom + margin };
    let y = contentTop;
    let from = -1;
    let to = -1;
    doc.forEach((node, start) => {
      if (to >= 0) return;
      const h = blockHeight(node);
      if (from < 0 && y + h > want.top) from = start;
      if (from >= 0 && y >= want.bottom) to = start;
      y += h;
    });
    if (from < 0) from = doc.content.size - doc.lastChild!.nodeSize;
    if (to < 0) to = doc.content.size;
    if (from === st.from && to === st.to) return;
    // Keep the first shown block in the viewport where it is on the screen.
    const anchor = tops.find((t) => t.top + blockHeight(t.node) > port.top && t.start >= from && t.start < to);
    view.dispatch(view.state.tr.setMeta(blockWindowKey, { from, to }).setMeta('addToHistory', false));
    if (anchor) {
      const el = view.nodeDOM(anchor.start);
      if (el instanceof HTMLElement) {
        const shift = el.getBoundingClientRect().top - anchor.top;
        if (Math.abs(shift) >= 1) this.scroller.scrollTop += shift;
      }
    }
  }
}

// ---- the plugin -------------------------------------------------------------------

function handleDocEnds(view: EditorView, event: KeyboardEvent): boolean {
  // The browser would move the caret to the end of what is displayed only.
  if (!(event.ctrlKey || event.metaKey) || event.altKey || (event.key !== 'End' && event.key !== 'Home')) return false;
  if (!blockWindowKey.getState(view.state)?.active) return false;
  const doc = view.state.doc;
  const end = event.key === 'End' ? Selection.atEnd(doc) : Selection.atStart(doc);
  const sel = event.shiftKey ? TextSelection.between(view.state.selection.$anchor, end.$head) : end;
  view.dispatch(view.state.tr.setSelection(sel).scrollIntoView());
  return true;
}

export function blockWindowPlugin(threshold = WINDOW_FROM): Plugin<BlockWindow> {
  return new Plugin<BlockWindow>({
    key: blockWindowKey,
    state: {
      // A long document loaded whole shows its start.
      init: (_, state) =>
        build(state, state.doc.content.size < threshold ? { from: 0, to: state.doc.content.size } : windowAround(state.doc, 0), threshold),
      apply: (tr, prev, oldState, state) => apply(tr, prev, oldState, state, threshold),
    },
    props: {
      decorations: (state) => blockWindowKey.getState(state)?.decorations,
      attributes: (state): Record<string, string> => (blockWindowKey.getState(state)?.active ? { class: WINDOWED } : {}),
      handleKeyDown: handleDocEnds,
    },
    view: (view) => new WindowFollower(view),
  });
}

/** Shows the blocks around `pos` (before scrolling to something there that may be hidden). */
export function revealAround(view: EditorView, pos: number): void {
  const st = blockWindowKey.getState(view.state);
  if (!st?.active || (pos >= st.from && pos < st.to)) return;
  view.dispatch(view.state.tr.setMeta(blockWindowKey, windowAround(view.state.doc, pos)).setMeta('addToHistory', false));
}

/** The window as an editor plugin, to `use` before the editor is created. */
export const blockWindow = (threshold = WINDOW_FROM) => $prose(() => blockWindowPlugin(threshold));
