// A large document keeps a small editing DOM: of its top-level blocks only
// those in a window around the viewport (and the blocks that hold the
// selection's ends) are drawn. Each of the others is an empty placeholder of
// its height (measured once it was drawn, estimated before), so the scroll
// height and the scroll bar stay true. The document itself is whole, so
// saving, find, undo, copy and the outline see every block.
//
// The window is a range of block positions in the plugin's state, mapped
// through every change. Scrolling moves it (a check once a frame while
// scrolling); a selection put out of it with "scroll into view" (find, the
// outline, undo, Ctrl+End) moves it there first. A keystroke inside it only
// maps it: nothing walks the document on the path of a key.
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { DOMSerializer } from '@milkdown/kit/prose/model';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from '@milkdown/kit/prose/view';
import { SchemaReady, nodeViewCtx, schemaCtx } from '@milkdown/kit/core';
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import { $prose } from '@milkdown/kit/utils';
import { CHUNK_APPEND } from './chunks';
import { changedRanges, type Range } from '../wysiwyg/changedRanges';

/** Documents at least this long (in editor positions) are windowed. */
export const WINDOW_FROM = 150_000;

/** Class of the blocks drawn, and of the placeholders (see pane.css). */
export const SHOWN = 'vt-shown';
export const PLACEHOLDER = 'vt-placeholder';
export const WINDOWED = 'vt-windowed';

export interface BlockWindow {
  active: boolean;
  /** Start of the first shown block and end of the last (block boundaries). */
  from: number;
  to: number;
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

/** The height of a block's placeholder: measured when it was drawn, else estimated. */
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
  if (doc.childCount === 0) return [];
  const starts = new Set<number>();
  for (const pos of [anchor, head]) starts.add(doc.childAfter(Math.max(0, Math.min(pos, doc.content.size - 1))).offset);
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
  return { from: a.offset, to: b.offset + b.node!.nodeSize };
}

/** Blocks around `pos` filling about a screen and a half on either side, by their heights. */
export function windowAround(doc: PMNode, pos: number): WindowMove {
  if (doc.childCount === 0) return { from: 0, to: 0 };
  const reach = metrics.viewport * 1.5;
  const at = doc.childAfter(Math.max(0, Math.min(pos, doc.content.size - 1)));
  let from = at.offset;
  let to = at.offset + at.node!.nodeSize;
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

const SHOWN_SPEC = { blockWindowShown: true };

/** The shown mark on the blocks of [from, to) and on the `extra` blocks (the selection's). */
function decorate(doc: PMNode, w: WindowMove, extra: number[]): DecorationSet {
  const decos: Decoration[] = [];
  const shown = (start: number, node: PMNode) => decos.push(Decoration.node(start, start + node.nodeSize, { class: SHOWN }, SHOWN_SPEC));
  for (const start of extra) if (start < w.from || start >= w.to) shown(start, doc.nodeAt(start)!);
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

function build(state: EditorState, w: WindowMove, threshold: number): BlockWindow {
  const doc = state.doc;
  if (doc.content.size < threshold) return { active: false, from: 0, to: doc.content.size, decorations: DecorationSet.empty };
  return { active: true, from: w.from, to: w.to, decorations: decorate(doc, w, selectionBlocks(state)) };
}

/**
 * The window after a change that keeps its blocks where they were: the marks
 * follow the change, and only the blocks in changed ranges inside the window
 * that lost theirs (new blocks) are marked. Building the marks again would
 * go through every block of the document. Null when the window is not such.
 */
function mapped(tr: Transaction, prev: BlockWindow, oldState: EditorState, state: EditorState, w: WindowMove, changed: readonly Range[]): BlockWindow | null {
  const doc = state.doc;
  if (!prev.active || doc.content.size === 0) return null;
  const inWindow = (p: number) => p >= w.from && p < w.to;
  // Blocks drawn for a selection out of the window, before or after, are settled by a build.
  if (!selectionBlocks(state).every(inWindow)) return null;
  if (!selectionBlocks(oldState).every((p) => p >= prev.from && p < prev.to)) return null;
  let decorations = prev.decorations.map(tr.mapping, doc);
  const added: Decoration[] = [];
  for (const c of changed) {
    const from = Math.max(c.from, w.from);
    const to = Math.min(c.to, w.to);
    if (from > to || from >= doc.content.size) continue;
    let { index, offset } = doc.childAfter(from);
    while (index < doc.childCount && (offset < to || offset === from)) {
      const node = doc.child(index);
      const end = offset + node.nodeSize;
      if (decorations.find(offset, end, (spec: typeof SHOWN_SPEC | undefined) => spec?.blockWindowShown === true).every((d) => d.from !== offset)) {
        added.push(Decoration.node(offset, end, { class: SHOWN }, SHOWN_SPEC));
      }
      offset = end;
      index++;
    }
  }
  if (added.length) decorations = decorations.add(doc, added);
  return { active: true, from: w.from, to: w.to, decorations };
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
  // Changes that reach the window join it (a replace all leaves the far ones out).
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
  const head = state.selection.head;
  // A selection put out of the window and scrolled to: the window goes there.
  if (prev.active && tr.scrolledIntoView && (head < from || head >= to)) {
    return build(state, windowAround(doc, head), threshold);
  }
  if (tr.docChanged && doc.content.size >= threshold) {
    const w = snap(doc, from, to);
    if (w.from === from && w.to === to) {
      const kept = mapped(tr, prev, oldState, state, w, changed);
      if (kept) return kept;
    }
  }
  if (!tr.docChanged) {
    if (!prev.active || state.selection.eq(oldState.selection)) return prev;
    const within = (p: number) => p >= prev.from && p < prev.to;
    const before = selectionBlocks(oldState);
    const after = selectionBlocks(state);
    if (before.every(within) && after.every(within)) return prev;
    if (before.length === after.length && before.every((p, i) => p === after[i])) return prev;
  }
  return build(state, snap(doc, from, to), threshold);
}

// ---- drawing: the blocks or their placeholders --------------------------------------

function isShown(view: EditorView, decorations: readonly Decoration[]): boolean {
  if (!blockWindowKey.getState(view.state)?.active) return true;
  return decorations.some((d) => (d.spec as typeof SHOWN_SPEC | undefined)?.blockWindowShown === true);
}

// Start positions of each document's top-level blocks, built once per
// document when a block's view is made: a lookup is then a halving, where
// resolving the position would count through the blocks before it for each
// block appended.
const topLevelStarts = new WeakMap<PMNode, number[]>();

function isTopLevelStart(doc: PMNode, pos: number): boolean {
  let starts = topLevelStarts.get(doc);
  if (!starts) {
    const list: number[] = [];
    doc.forEach((_node, offset) => void list.push(offset));
    topLevelStarts.set(doc, (starts = list));
  }
  let lo = 0;
  let hi = starts.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid] < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo < starts.length && starts[lo] === pos;
}

/** Whether the block whose view is being made is a child of the document (its position is known then without a count). */
function isTopLevel(view: EditorView, getPos: () => number | undefined): boolean {
  const pos = getPos();
  return pos !== undefined && isTopLevelStart(view.state.doc, pos);
}

function placeholder(node: PMNode, view: EditorView): NodeView {
  const dom = document.createElement('div');
  dom.className = PLACEHOLDER;
  dom.setAttribute('contenteditable', 'false');
  dom.style.height = `${Math.round(blockHeight(node))}px`;
  let current = node;
  return {
    dom,
    update: (next, decorations) => {
      if (next.type !== current.type || isShown(view, decorations)) return false;
      if (next !== current) dom.style.height = `${Math.round(blockHeight(next))}px`;
      current = next;
      return true;
    },
    ignoreMutation: () => true,
    stopEvent: () => false,
  };
}

/** The view the block has without the window: the given one, or the node type's own rendering. */
function drawn(inner: NodeViewConstructor | null, ...args: Parameters<NodeViewConstructor>): NodeView {
  if (inner) return inner(...args);
  const node = args[0];
  const { dom, contentDOM } = DOMSerializer.renderSpec(document, node.type.spec.toDOM!(node));
  return { dom, contentDOM: contentDOM ?? undefined };
}

/**
 * A node type's view that draws a top-level block of a windowed document as
 * a placeholder unless it is shown; when that changes, the view is built
 * again. Blocks inside others, and every block of a short document, are drawn
 * as they are without the window.
 */
function windowedView(inner: NodeViewConstructor | null): NodeViewConstructor {
  return (node, view, getPos, decorations, innerDecorations) => {
    const args: Parameters<NodeViewConstructor> = [node, view, getPos, decorations, innerDecorations];
    if (!isTopLevel(view, getPos)) return drawn(inner, ...args);
    if (!isShown(view, decorations)) return placeholder(node, view);
    const real = drawn(inner, ...args);
    let current = node;
    const update = (next: PMNode, decos: readonly Decoration[], innerDecos: Parameters<NonNullable<NodeView['update']>>[2]) => {
      if (!isShown(view, decos)) return false;
      let ok: boolean;
      if (real.update) ok = real.update(next, decos, innerDecos);
      // as the editor does for a view of its own without an update
      else ok = (!!real.contentDOM || next.isLeaf) && next.sameMarkup(current);
      if (ok) current = next;
      return ok;
    };
    return new Proxy(real, {
      get(target, key) {
        if (key === 'update') return update;
        const v = Reflect.get(target, key) as unknown;
        return typeof v === 'function' ? (v as (...a: unknown[]) => unknown).bind(target) : v;
      },
    });
  };
}

/** Puts the windowed view in front of every block type's view. */
const windowedViews: MilkdownPlugin = (ctx) => async () => {
  await ctx.wait(SchemaReady);
  const schema = ctx.get(schemaCtx);
  ctx.update(nodeViewCtx, (list) => {
    const own = new Map(list);
    const blockTypes = Object.values(schema.nodes).filter((t) => t.isBlock && t.name !== schema.topNodeType.name && t.spec.toDOM);
    const wrapped = blockTypes.map((t): [string, NodeViewConstructor] => [t.name, windowedView(own.get(t.name) ?? null)]);
    const names = new Set(wrapped.map(([n]) => n));
    return [...list.filter(([n]) => !names.has(n)), ...wrapped];
  });
};

/** Draws the blocks of `w` instead of those drawn now; not a change of the document's history. */
function moveWindow(view: EditorView, w: WindowMove): void {
  view.dispatch(view.state.tr.setMeta(blockWindowKey, w).setMeta('addToHistory', false));
}

// ---- following the scroll -------------------------------------------------------

class WindowFollower {
  private frame = 0;
  private readonly scroller: HTMLElement | null;
  private readonly onScroll = () => this.schedule();
  // Printing draws every block, and the window comes back after.
  private printed: WindowMove | null = null;
  private readonly beforePrint = () => {
    const st = blockWindowKey.getState(this.view.state);
    if (!st?.active || this.view.isDestroyed) return;
    this.printed = { from: st.from, to: st.to };
    this.move({ from: 0, to: this.view.state.doc.content.size });
  };
  private readonly afterPrint = () => {
    const back = this.printed;
    this.printed = null;
    if (back && !this.view.isDestroyed) this.move(back);
  };

  constructor(private readonly view: EditorView) {
    this.scroller = view.dom.closest('.editor-scroll');
    this.scroller?.addEventListener('scroll', this.onScroll, { passive: true });
    window.addEventListener('resize', this.onScroll);
    window.addEventListener('beforeprint', this.beforePrint);
    window.addEventListener('afterprint', this.afterPrint);
    this.schedule();
  }

  update(view: EditorView, prev: EditorState) {
    const now = blockWindowKey.getState(view.state);
    const before = blockWindowKey.getState(prev);
    // Blocks drawn or not, or blocks added out of the window (chunks of a loading document).
    if (now && now !== before && (!before || now.active !== before.active || now.from !== before.from || now.to !== before.to || view.state.doc.childCount !== prev.doc.childCount))
      this.schedule();
  }

  destroy() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.scroller?.removeEventListener('scroll', this.onScroll);
    window.removeEventListener('resize', this.onScroll);
    window.removeEventListener('beforeprint', this.beforePrint);
    window.removeEventListener('afterprint', this.afterPrint);
  }

  private move(w: WindowMove) {
    moveWindow(this.view, w);
  }

  private schedule() {
    if (!this.frame) this.frame = requestAnimationFrame(() => ((this.frame = 0), this.check()));
  }

  /** Measures the drawn blocks and moves the window when the viewport nears its edge. */
  private check() {
    const view = this.view;
    const st = blockWindowKey.getState(view.state);
    if (!st?.active || !this.scroller || view.isDestroyed || this.printed) return;
    const port = this.scroller.getBoundingClientRect();
    if (port.height <= 0) return; // a hidden pane
    metrics.viewport = port.height;
    const doc = view.state.doc;
    const els = view.dom.children;
    // The drawn blocks of the window: their heights up to the next block.
    const first = view.nodeDOM(st.from);
    let chars = 0;
    let lines = 0;
    if (first instanceof HTMLElement) {
      let { index, offset } = doc.childAfter(st.from);
      let el: Element | null = first;
      let top = first.getBoundingClientRect().top;
      for (; offset < st.to && index < doc.childCount && el; index++) {
        const node = doc.child(index);
        const next: Element | null = el.nextElementSibling;
        const nextTop = next ? next.getBoundingClientRect().top : el.getBoundingClientRect().bottom;
        const h = nextTop - top;
        if (h > 0 && el.classList.contains(SHOWN)) {
          measured.set(node, h);
          if (node.isTextblock && node.content.size > 200) {
            chars += node.content.size;
            lines += Math.max(1, (h - metrics.blockGap) / metrics.lineHeight);
          }
        }
        offset += node.nodeSize;
        el = next;
        top = nextTop;
      }
    }
    if (lines > 0) metrics.charsPerLine = Math.max(20, chars / lines);
    // The top-level elements near the viewport, found by halving (the
    // placeholders are laid out with their heights).
    const margin = port.height;
    const want = { top: port.top - margin, bottom: port.bottom + margin };
    const firstBelow = (y: number, edge: 'top' | 'bottom') => {
      let lo = 0;
      let hi = els.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (els[mid].getBoundingClientRect()[edge] > y) hi = mid;
        else lo = mid + 1;
      }
      return lo;
    };
    const i0 = Math.min(firstBelow(want.top, 'bottom'), els.length - 1);
    const i1 = Math.max(i0 + 1, firstBelow(want.bottom, 'top'));
    const from = view.posAtDOM(view.dom, i0);
    const to = i1 >= els.length ? doc.content.size : view.posAtDOM(view.dom, i1);
    const w = snap(doc, from, to);
    // Moved only when the drawn blocks no longer reach past half the margin, or reach far too far.
    const shownTop = first instanceof HTMLElement ? first.getBoundingClientRect().top : Infinity;
    const lastEl = view.nodeDOM(doc.childAfter(Math.max(0, st.to - 1)).offset);
    const shownBottom = lastEl instanceof HTMLElement ? lastEl.getBoundingClientRect().bottom : -Infinity;
    const covers = (st.from === 0 || shownTop <= port.top - margin / 2) && (st.to >= doc.content.size || shownBottom >= port.bottom + margin / 2);
    const tooTall = shownTop < port.top - 3 * margin || shownBottom > port.bottom + 3 * margin;
    if ((covers && !tooTall) || (w.from === st.from && w.to === st.to)) return;
    // The first drawn block in view stays where it is on the screen.
    let anchor: { pos: number; top: number } | null = null;
    for (let i = firstBelow(port.top, 'bottom'); i < els.length && !anchor; i++) {
      const el = els[i];
      if (!el.classList.contains(SHOWN)) break;
      const pos = view.posAtDOM(view.dom, i);
      if (pos >= w.from && pos < w.to) anchor = { pos, top: el.getBoundingClientRect().top };
    }
    this.move(w);
    if (anchor) {
      const el = view.nodeDOM(anchor.pos);
      if (el instanceof HTMLElement) {
        const shift = el.getBoundingClientRect().top - anchor.top;
        if (Math.abs(shift) >= 1) this.scroller.scrollTop += shift;
      }
    }
  }
}

// ---- the plugin -------------------------------------------------------------------

function handleDocEnds(view: EditorView, event: KeyboardEvent): boolean {
  // The browser would move the caret to the end of what is drawn only.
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

/**
 * Draws the blocks around `pos` (before scrolling to something there that
 * may be a placeholder). True when they were not drawn before.
 */
export function revealAround(view: EditorView, pos: number): boolean {
  const st = blockWindowKey.getState(view.state);
  if (!st?.active || (pos >= st.from && pos < st.to)) return false;
  moveWindow(view, windowAround(view.state.doc, pos));
  return true;
}

/** The window as editor plugins, to `use` last, before the editor is created. */
export const blockWindow = (threshold = WINDOW_FROM): MilkdownPlugin[] => [$prose(() => blockWindowPlugin(threshold)), windowedViews].flat();
