// The current match of find and replace, drawn in the editor: the find bar
// keeps the keyboard while the writer steps through matches, and an editor
// without the focus shows no selection of its own. The mark follows edits
// and goes when the search is cleared.
//
// The mark is a highlight of the page (CSS custom highlights) over the
// match's text, not a decoration: any change of an editor's decorations makes
// its view compare every top-level block again, which in a long document
// costs more than the search itself. Where the page has no highlights, a
// decoration draws it.
import { Plugin, PluginKey, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

/** Name of the page highlight, and class of the fallback decoration, of the current match (see pane.css). */
export const FIND_CURRENT = 'find-current';

type Range_ = { from: number; to: number } | null;
/** The current match, and which one it is: `id` changes only when a match is marked, not when edits move it. */
type Mark = { from: number; to: number; id: number } | null;

let nextId = 1;

const findHighlightKey = new PluginKey<Mark>('paneFindHighlight');

interface HighlightLike {
  add(range: AbstractRange): void;
  delete(range: AbstractRange): boolean;
  readonly size: number;
}

interface HighlightRegistry {
  get(name: string): HighlightLike | undefined;
  set(name: string, highlight: HighlightLike): void;
  delete(name: string): boolean;
}

/** The page's highlights, or null where it has none (then the mark is a decoration). */
function pageHighlights(): { registry: HighlightRegistry; make: () => HighlightLike } | null {
  const registry = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS?.highlights;
  const Ctor = (globalThis as { Highlight?: new () => HighlightLike }).Highlight;
  if (!registry || typeof Ctor !== 'function') return null;
  return { registry, make: () => new Ctor() };
}

/** The mark's positions, mapped through the changes of `tr`. */
function nextMark(tr: Transaction, mark: Mark): Mark {
  const meta = tr.getMeta(findHighlightKey) as Range_ | undefined;
  if (meta !== undefined) return meta && { from: meta.from, to: meta.to, id: nextId++ };
  if (!mark || !tr.docChanged) return mark;
  const from = tr.mapping.map(mark.from, 1);
  const to = tr.mapping.map(mark.to, -1);
  if (from === mark.from && to === mark.to) return mark;
  return from < to ? { from, to, id: mark.id } : null;
}

/** The DOM range of [from, to) as drawn now; null when it is not drawn. */
function domRange(view: EditorView, from: number, to: number): Range | null {
  try {
    const a = view.domAtPos(from, 1);
    const b = view.domAtPos(to, -1);
    const r = document.createRange();
    r.setStart(a.node, a.offset);
    r.setEnd(b.node, b.offset);
    return r.collapsed ? null : r;
  } catch {
    return null;
  }
}

/**
 * Draws one editor's mark as a range of the page's highlight, which all
 * editors of the page share. The range is worked out again only when the
 * mark moved or its text was drawn anew (a live range follows typing).
 */
class HighlightView {
  readonly #view: EditorView;
  readonly #page: NonNullable<ReturnType<typeof pageHighlights>>;
  #range: Range | null = null;
  /** The id of the mark drawn (0: none). */
  #id = 0;

  constructor(view: EditorView, page: NonNullable<ReturnType<typeof pageHighlights>>) {
    this.#view = view;
    this.#page = page;
    this.update();
  }

  update(): void {
    const mark = findHighlightKey.getState(this.#view.state) ?? null;
    const r = this.#range;
    const id = mark ? mark.id : 0;
    // A live range follows typing in the text it covers; it is worked out
    // again when another match is marked or its text was drawn anew.
    const stale = r === null || r.collapsed || !r.startContainer.isConnected || !r.endContainer.isConnected;
    if (id === this.#id && (id === 0 || !stale)) return;
    this.#id = id;
    this.#drop();
    if (!mark) return;
    const range = domRange(this.#view, mark.from, mark.to);
    if (!range) return;
    let h = this.#page.registry.get(FIND_CURRENT);
    if (!h) {
      h = this.#page.make();
      this.#page.registry.set(FIND_CURRENT, h);
    }
    h.add(range);
    this.#range = range;
  }

  destroy(): void {
    this.#drop();
  }

  #drop(): void {
    if (!this.#range) return;
    const h = this.#page.registry.get(FIND_CURRENT);
    h?.delete(this.#range);
    if (h && h.size === 0) this.#page.registry.delete(FIND_CURRENT);
    this.#range = null;
  }
}

// The fallback decoration of each state's mark, made once per mark.
const decorations = new WeakMap<object, DecorationSet>();

function fallbackDecorations(state: EditorState): DecorationSet {
  const mark = findHighlightKey.getState(state);
  if (!mark) return DecorationSet.empty;
  let set = decorations.get(mark);
  if (!set) {
    set = DecorationSet.create(state.doc, [Decoration.inline(mark.from, mark.to, { class: FIND_CURRENT })]);
    decorations.set(mark, set);
  }
  return set;
}

export function findHighlightPlugin(): Plugin<Mark> {
  const page = pageHighlights();
  return new Plugin<Mark>({
    key: findHighlightKey,
    state: {
      init: () => null,
      apply: (tr, mark) => nextMark(tr, mark),
    },
    props: page ? {} : { decorations: fallbackDecorations },
    view: page ? (view) => new HighlightView(view, page) : undefined,
  });
}

/** Marks [from, to) as the current match, or clears the mark (null). Not an edit. */
export function showFindMatch(view: EditorView, range: Range_): void {
  const now = findHighlightKey.getState(view.state);
  if (now === undefined || (range === null && now === null)) return;
  view.dispatch(markFindMatch(view.state.tr, range).setMeta('addToHistory', false));
}

/** The same mark as part of a transaction that does more (one update of the view instead of two). */
export function markFindMatch<T extends Transaction>(tr: T, range: Range_): T {
  tr.setMeta(findHighlightKey, range ? { from: range.from, to: range.to } : null);
  return tr;
}

/** Scrolls the nearest `editor-scroll` around the view so that `pos` stands in its middle, unless it is in view. */
export function scrollPosIntoView(view: EditorView, pos: number): void {
  const scroller = view.dom.closest('.editor-scroll');
  if (!(scroller instanceof HTMLElement)) return;
  const c = view.coordsAtPos(pos);
  const port = scroller.getBoundingClientRect();
  if (port.height <= 0) return;
  if (c.top >= port.top && c.bottom <= port.bottom) return;
  scroller.scrollTop += (c.top + c.bottom) / 2 - (port.top + port.height / 2);
}

/** The highlight as an editor plugin, to `use` before the editor is created. */
export const findHighlight = () => $prose(() => findHighlightPlugin());
