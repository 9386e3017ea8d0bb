// A large document keeps a small editing DOM: of its top-level blocks only
// those in a window around the viewport (and the blocks that hold the
// selection's ends) are drawn. Each run of the others is one spacer element
// of the run's height (each block's measured once it was drawn, estimated
// before), with an empty comment (one in 64 an element without a box)
// standing in the DOM for each of its blocks, so the scroll height and the
// scroll bar stay true while a style change restyles only what is drawn. The
// document itself is whole, so saving, find, undo, copy and the outline see
// every block.
//
// The window is a range of block positions in the plugin's state, mapped
// through every change. Scrolling moves it (a check once a frame while
// scrolling); a selection put out of it with "scroll into view" (find, the
// outline, undo, Ctrl+End) moves it there first. A keystroke inside it only
// maps it: nothing walks the document on the path of a key. A run's height
// is summed again only for the blocks that joined or left it.
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { DOMSerializer } from '@milkdown/kit/prose/model';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from '@milkdown/kit/prose/view';
import { SchemaReady, nodeViewCtx, schemaCtx } from '@milkdown/kit/core';
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import { $prose } from '@milkdown/kit/utils';
import { CHUNK_APPEND } from './chunks';
import { changedRanges, type Range } from '../wysiwyg/changedRanges';
import { topLevelUpdatePlugin } from './topLevelUpdate';

/** Documents at least this long (in editor positions) are windowed. */
export const WINDOW_FROM = 150_000;

/** Class of the blocks drawn, of the spacers and of the placeholders (see pane.css). */
export const SHOWN = 'vt-shown';
export const SPACER = 'vt-spacer';
export const PLACEHOLDER = 'vt-placeholder';
export const WINDOWED = 'vt-windowed';
/** Class of the stand-ins that are elements (see `STAND_IN_ELEMENT_EVERY`). */
export const STAND_IN = 'vt-stand-in';

/** A run of blocks not drawn, between block boundaries, and the sum of their heights. */
export interface Spacer {
  from: number;
  to: number;
  height: number;
}

export interface BlockWindow {
  active: boolean;
  /** Start of the first shown block and end of the last (block boundaries). */
  from: number;
  to: number;
  /** The runs of blocks not drawn, in order. */
  spacers: Spacer[];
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
const SPACER_SPEC = { blockWindowSpacer: true };

/** The sum of the heights of the blocks in [from, to) (block boundaries). */
function heightOf(doc: PMNode, from: number, to: number): number {
  if (from >= to) return 0;
  let { index, offset } = doc.childAfter(from);
  let h = 0;
  for (; offset < to && index < doc.childCount; index++) {
    const node = doc.child(index);
    h += blockHeight(node);
    offset += node.nodeSize;
  }
  return h;
}

/**
 * The runs of blocks outside the window and the selection's blocks, each
 * with its height: taken from a run of `kept` (mapped to this document) that
 * starts or ends at the same place, corrected by the blocks between their
 * other ends, else summed.
 */
function spacersOf(doc: PMNode, w: WindowMove, extra: number[], kept: readonly Spacer[]): Spacer[] {
  const drawn: WindowMove[] = [];
  for (const start of extra) if (start < w.from || start >= w.to) drawn.push({ from: start, to: start + doc.nodeAt(start)!.nodeSize });
  if (w.from < w.to) drawn.push(w);
  drawn.sort((a, b) => a.from - b.from);
  const runs: Spacer[] = [];
  let at = 0;
  const size = doc.content.size;
  for (const d of [...drawn, { from: size, to: size }]) {
    if (d.from > at) runs.push(runOf(doc, at, d.from, kept));
    at = Math.max(at, d.to);
  }
  return runs;
}

function runOf(doc: PMNode, from: number, to: number, kept: readonly Spacer[]): Spacer {
  for (const k of kept) {
    if (k.from === from && k.to === to) return k;
    if (k.from === from) return { from, to, height: k.to < to ? k.height + heightOf(doc, k.to, to) : k.height - heightOf(doc, to, k.to) };
    if (k.to === to) return { from, to, height: k.from > from ? k.height + heightOf(doc, from, k.from) : k.height - heightOf(doc, k.from, from) };
  }
  return { from, to, height: heightOf(doc, from, to) };
}

/**
 * A run's spacer stands after its blocks' stand-ins. The web engine's editing
 * looks for a drawn place past stand-ins with no box on every key; with a
 * run left last in the editor (nothing drawn after its comments), each key
 * went through all of them (about 1 s a key at 3,000 blocks).
 */
function spacerWidget(run: Spacer): Decoration {
  const height = Math.max(1, Math.round(run.height));
  return Decoration.widget(
    run.to,
    () => {
      const el = document.createElement('div');
      el.className = SPACER;
      el.style.height = `${height}px`;
      return el;
    },
    { side: -1, key: `${SPACER}:${height}`, ...SPACER_SPEC },
  );
}

/** The shown mark on the blocks of [from, to) and on the `extra` blocks (the selection's), and the spacers. */
function decorate(doc: PMNode, w: WindowMove, extra: number[], spacers: readonly Spacer[]): DecorationSet {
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
  for (const run of spacers) decos.push(spacerWidget(run));
  return DecorationSet.create(doc, decos);
}

/**
 * The runs of the window before `tr`, mapped through it. A run that a change
 * reached is left out (summed again when it is needed), unless the change
 * only added blocks (chunks of a loading document): then their heights are
 * added to it.
 */
function keptSpacers(prev: BlockWindow, tr: Transaction, changed: readonly Range[]): Spacer[] {
  if (!tr.docChanged) return prev.spacers;
  const appended = tr.getMeta(CHUNK_APPEND) === true;
  const kept: Spacer[] = [];
  for (const r of prev.spacers) {
    const run = { from: tr.mapping.map(r.from, -1), to: tr.mapping.map(r.to, 1), height: r.height };
    const touched = changed.filter((c) => c.from < run.to && c.to > run.from);
    if (touched.length && !appended) continue;
    for (const c of touched) run.height += heightOf(tr.doc, c.from, c.to);
    kept.push(run);
  }
  return kept;
}

function build(state: EditorState, w: WindowMove, threshold: number, kept: readonly Spacer[] = []): BlockWindow {
  const doc = state.doc;
  if (doc.content.size < threshold) return { active: false, from: 0, to: doc.content.size, spacers: [], decorations: DecorationSet.empty };
  const extra = selectionBlocks(state);
  const spacers = spacersOf(doc, w, extra, kept);
  return { active: true, from: w.from, to: w.to, spacers, decorations: decorate(doc, w, extra, spacers) };
}

/**
 * The window after a change that keeps its blocks where they were: the marks
 * follow the change, and only the blocks in changed ranges inside the window
 * that lost theirs (new blocks) are marked. Building the marks again would
 * go through every block of the document. Null when the window is not such.
 */
function mapped(
  tr: Transaction,
  prev: BlockWindow,
  oldState: EditorState,
  state: EditorState,
  w: WindowMove,
  changed: readonly Range[],
  kept: readonly Spacer[],
): BlockWindow | null {
  const doc = state.doc;
  if (!prev.active || doc.content.size === 0) return null;
  const inWindow = (p: number) => p >= w.from && p < w.to;
  // Blocks drawn for a selection out of the window, before or after, are settled by a build.
  if (!selectionBlocks(state).every(inWindow)) return null;
  if (!selectionBlocks(oldState).every((p) => p >= prev.from && p < prev.to)) return null;
  let decorations = prev.decorations.map(tr.mapping, doc);
  // The runs outside the window, their widgets drawn again when a height changed.
  const spacers = spacersOf(doc, w, [], kept);
  const same = spacers.length === prev.spacers.length && spacers.every((r, i) => r.height === prev.spacers[i].height);
  if (!same) {
    const old = decorations.find(undefined, undefined, (spec: typeof SPACER_SPEC | undefined) => spec?.blockWindowSpacer === true);
    decorations = decorations.remove(old).add(doc, spacers.map(spacerWidget));
  }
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
  return { active: true, from: w.from, to: w.to, spacers, decorations };
}

function apply(tr: Transaction, prev: BlockWindow, oldState: EditorState, state: EditorState, threshold: number): BlockWindow {
  const move = tr.getMeta(blockWindowKey) as WindowMove | undefined;
  const doc = state.doc;
  if (!prev.active && doc.content.size < threshold) {
    return tr.docChanged ? build(state, { from: 0, to: doc.content.size }, threshold) : prev;
  }
  const changed = tr.docChanged ? changedRanges(tr) : [];
  const kept = keptSpacers(prev, tr, changed);
  if (move) return build(state, snap(doc, move.from, move.to), threshold, kept);
  // Appended chunks of a loading document stay out of the window; an edit
  // that reaches the window joins it.
  const appended = tr.getMeta(CHUNK_APPEND) === true;
  let from = tr.mapping.map(prev.from, -1);
  let to = tr.mapping.map(prev.to, appended || !prev.active ? -1 : 1);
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
    return build(state, windowAround(doc, head), threshold, kept);
  }
  if (tr.docChanged && doc.content.size >= threshold) {
    const w = snap(doc, from, to);
    if (w.from === from && w.to === to) {
      const same = mapped(tr, prev, oldState, state, w, changed, kept);
      if (same) return same;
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
  return build(state, snap(doc, from, to), threshold, kept);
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

/** The index of the top-level block starting at `pos`, or -1 when no block starts there. */
function topLevelIndex(doc: PMNode, pos: number): number {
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
  return lo < starts.length && starts[lo] === pos ? lo : -1;
}

/** The index of the block whose view is being made if it is a child of the document (its position is known then without a count), else -1. */
function topLevelIndexOf(view: EditorView, getPos: () => number | undefined): number {
  const pos = getPos();
  return pos === undefined ? -1 : topLevelIndex(view.state.doc, pos);
}

/**
 * One stand-in in this many is an element without a box instead of a
 * comment. The web engine, on each child put in or taken out, looks for the
 * element siblings before and after it, stepping over every comment on the
 * way: in a run of comments alone, appending the blocks of a long document
 * (or moving the window through it) cost a step for each stand-in before
 * them, for every block.
 */
export const STAND_IN_ELEMENT_EVERY = 64;

/**
 * A block not drawn: an empty comment, the run's spacer giving the height,
 * or, for one block in `STAND_IN_ELEMENT_EVERY` (by its index), an empty
 * element without a box (see `STAND_IN`). The editor sets attributes only on
 * a view's element that says it has none; a comment has none to set, the
 * element has its own. A block that carries decorations of another plugin
 * gets an empty element instead (see `placeholder`).
 */
function standIn(node: PMNode, view: EditorView, index: number): NodeView {
  let dom: Node;
  if (index % STAND_IN_ELEMENT_EVERY === 0) {
    const el = document.createElement('div');
    el.className = STAND_IN;
    el.setAttribute('contenteditable', 'false');
    dom = el;
  } else {
    const comment = document.createComment('') as Comment & { hasAttribute(name: string): boolean };
    comment.hasAttribute = () => true;
    dom = comment;
  }
  let current = node;
  return {
    dom: dom as unknown as HTMLElement,
    update: (next, decorations) => {
      if (next.type !== current.type || decorations.length > 0 || isShown(view, decorations)) return false;
      current = next;
      return true;
    },
    ignoreMutation: () => true,
    stopEvent: () => false,
  };
}

/** A block not drawn that carries other decorations: an empty element for them (the run's spacer gives the height). */
function placeholder(node: PMNode, view: EditorView): NodeView {
  const dom = document.createElement('div');
  dom.className = PLACEHOLDER;
  dom.setAttribute('contenteditable', 'false');
  let current = node;
  return {
    dom,
    update: (next, decorations) => {
      if (next.type !== current.type || decorations.length === 0 || isShown(view, decorations)) return false;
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
    const index = topLevelIndexOf(view, getPos);
    if (index < 0) return drawn(inner, ...args);
    if (!isShown(view, decorations)) return decorations.length ? placeholder(node, view) : standIn(node, view, index);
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
        // The next block drawn or spacer: stand-ins that are elements have no box.
        let next: Element | null = el.nextElementSibling;
        while (next?.classList.contains(STAND_IN)) next = next.nextElementSibling;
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
    const margin = port.height;
    // Moved only when the drawn blocks no longer reach past half the margin, or reach far too far.
    const shownTop = first instanceof HTMLElement ? first.getBoundingClientRect().top : Infinity;
    const lastEl = view.nodeDOM(doc.childAfter(Math.max(0, st.to - 1)).offset);
    const shownBottom = lastEl instanceof HTMLElement ? lastEl.getBoundingClientRect().bottom : -Infinity;
    const covers = (st.from === 0 || shownTop <= port.top - margin / 2) && (st.to >= doc.content.size || shownBottom >= port.bottom + margin / 2);
    const tooTall = shownTop < port.top - 3 * margin || shownBottom > port.bottom + 3 * margin;
    if (covers && !tooTall) return;
    // The blocks near the viewport, found among the drawn blocks and the spacers.
    const drawnPieces = pieces(view, st);
    const from = posAtY(doc, drawnPieces, port.top - margin);
    const to = posAtY(doc, drawnPieces, port.bottom + margin);
    const w = snap(doc, from, to + 1);
    if (w.from === st.from && w.to === st.to) return;
    // The first drawn block in view stays where it is on the screen.
    let anchor: { pos: number; top: number } | null = null;
    for (const p of drawnPieces) {
      if (p.spacer) continue;
      const r = p.el.getBoundingClientRect();
      if (r.bottom <= port.top || p.from < w.from || p.from >= w.to) continue;
      anchor = { pos: p.from, top: r.top };
      break;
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

/** A drawn block or a spacer, with its range of the document and its element. */
interface Piece {
  from: number;
  to: number;
  el: HTMLElement;
  spacer: boolean;
  /** A spacer's height as summed (its element's is rounded). */
  height: number;
}

/** The drawn blocks and the spacers of the window, in order (the spacers' elements are the editor's only other children). */
function pieces(view: EditorView, st: BlockWindow): Piece[] {
  const doc = view.state.doc;
  const out: Piece[] = [];
  const spacerEls = [...view.dom.children].filter((el): el is HTMLElement => el.classList.contains(SPACER));
  const addDrawn = (from: number, to: number) => {
    if (from >= to) return;
    let { index, offset } = doc.childAfter(from);
    for (; offset < to && index < doc.childCount; index++) {
      const node = doc.child(index);
      const el = view.nodeDOM(offset);
      if (el instanceof HTMLElement) out.push({ from: offset, to: offset + node.nodeSize, el, spacer: false, height: 0 });
      offset += node.nodeSize;
    }
  };
  let at = 0;
  st.spacers.forEach((run, i) => {
    addDrawn(at, run.from);
    const el = spacerEls[i];
    if (el) out.push({ from: run.from, to: run.to, el, spacer: true, height: run.height });
    at = run.to;
  });
  addDrawn(at, doc.content.size);
  return out;
}

/** The start of the block at the height `y` of the viewport: in a spacer, counted through its blocks' heights. */
function posAtY(doc: PMNode, list: readonly Piece[], y: number): number {
  if (!list.length) return 0;
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].el.getBoundingClientRect().bottom > y) hi = mid;
    else lo = mid + 1;
  }
  const p = list[Math.min(lo, list.length - 1)];
  if (!p.spacer) return p.from;
  const r = p.el.getBoundingClientRect();
  const scale = r.height > 0 && p.height > 0 ? r.height / p.height : 1;
  let { index, offset } = doc.childAfter(p.from);
  let top = r.top;
  for (; offset < p.to && index < doc.childCount; index++) {
    const node = doc.child(index);
    const h = blockHeight(node) * scale;
    if (top + h > y) return offset;
    top += h;
    offset += node.nodeSize;
  }
  return Math.max(p.from, offset - doc.child(Math.max(0, index - 1)).nodeSize);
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

/** The window (and the update through changed blocks) as editor plugins, to `use` last, before the editor is created. */
export const blockWindow = (threshold = WINDOW_FROM): MilkdownPlugin[] =>
  [$prose(() => blockWindowPlugin(threshold)), $prose(() => topLevelUpdatePlugin()), windowedViews].flat();
