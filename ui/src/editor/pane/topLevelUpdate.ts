// The editor view redraws a new state by going through the view of every
// top-level block and comparing it with the new block and its decorations.
// In a long document that is thousands of views for each keystroke, even
// though a key, a cursor move or a small edit changes one or two blocks in
// place. This update does the same for those changes through the blocks that
// changed only: a block whose node is not the one its view shows, whose view
// was touched in the page, or whose decorations are not the ones it was drawn
// with. Every other change (blocks added or removed, a composition under
// way, a view the editor would build again, decorations that do not line up
// with the blocks) goes the editor's own way.
//
// It relies on the view's inner structure (its view descriptions and
// decoration sets), which the editor does not export: `ownUpdate` checks the
// shape it expects and leaves the update to the editor when it finds
// anything else.
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { lastAtOrBefore } from '../../common/sortedSearch';

/** How many updates of the document's view went through the changed blocks only, and how many the editor's own way. */
export const topLevelUpdates = { own: 0, editor: 0 };

/** A view description's damage: a child's, the child list's, the structure's. */
const CHILD = 1;
const STRUCTURE = 4;

interface DecoLike {
  from: number;
  to: number;
  type: { eq(other: unknown): boolean };
  readonly widget?: boolean;
}

interface DecoSetLike {
  local: DecoLike[];
  children: (number | DecoSetLike)[];
}

interface Source {
  members?: DecoSetLike[];
  locals(node: PMNode): readonly DecoLike[];
  forChild(offset: number, node: PMNode): Source;
}

interface Desc {
  node?: PMNode;
  widget?: unknown;
  dom: Node;
  contentDOM: HTMLElement | null;
  damage: number;
  children: Desc[];
  innerDeco: Source;
  update(node: PMNode, outer: readonly DecoLike[], inner: Source, view: EditorView, pos: number): boolean;
  updateOuterDeco(outer: readonly unknown[]): void;
  updateChildren(view: EditorView, pos: number): void;
  updateInner(node: PMNode, outer: readonly unknown[], inner: Source, view: EditorView, pos: number): void;
  ownUpdate?: true;
}

/** The decoration sets of a source, in order. */
function members(src: Source): DecoSetLike[] | null {
  if (src.members) return src.members;
  const set = src as unknown as DecoSetLike;
  return Array.isArray(set.local) && Array.isArray(set.children) ? [set] : null;
}

/** The index of the block whose range is [from, to) exactly, or -1. */
function blockAt(starts: readonly number[], from: number, to: number): number {
  const i = blockHolding(starts, from);
  return i >= 0 && i < starts.length - 1 && starts[i] === from && starts[i + 1] === to ? i : -1;
}

/** The index of the last block starting at or before `pos` (starts has one entry past the last block). */
const blockHolding = lastAtOrBefore;

const sameType = (a: DecoLike, b: DecoLike) => a.type === b.type || a.type.eq(b.type);

/**
 * The document's view after the last update that went through the changed
 * blocks: the document it shows, its list of views (the same array, as long),
 * the blocks' views and where the blocks start, and the widgets between them.
 * The editor's own update may change the list in place, so it drops this.
 */
interface Walk {
  doc: PMNode;
  kids: Desc[];
  length: number;
  views: Desc[];
  starts: number[];
  widgets: Desc[];
}
const walks = new WeakMap<Desc, Walk>();

/**
 * Updates the document's view to `node` and `inner` through the blocks that
 * changed; false (having changed nothing) when the change is not of that kind.
 */
function ownUpdate(desc: Desc, node: PMNode, outer: readonly unknown[], inner: Source, view: EditorView): boolean {
  const old = desc.node;
  if (!old || !desc.contentDOM || view.composing || desc.damage & ~CHILD || node.childCount !== old.childCount) return false;
  const n = node.childCount;
  const before = (old.content as unknown as { content?: PMNode[] }).content;
  const after = (node.content as unknown as { content?: PMNode[] }).content;
  if (!Array.isArray(before) || !Array.isArray(after)) return false;
  const kids = desc.children;
  // The blocks to update, and where each block starts before and after (one entry past the last block).
  const touched = new Set<number>();
  const newStarts = new Array<number>(n + 1);
  let views: Desc[];
  let oldStarts: number[];
  let widgets: Desc[];
  const last = walks.get(desc);
  if (last && last.doc === old && last.kids === kids && last.length === kids.length) {
    // The views and starts of the last update: a key compares the blocks by identity only.
    ({ views, starts: oldStarts, widgets } = last);
    let shift = 0;
    for (let j = 0; j < n; j++) {
      newStarts[j] = oldStarts[j] + shift;
      const was = before[j];
      const next = after[j];
      if (was !== next || views[j].damage) {
        if (views[j].damage & STRUCTURE || views[j].node !== was) return false;
        touched.add(j);
        shift += next.nodeSize - was.nodeSize;
      }
    }
    newStarts[n] = oldStarts[n] + shift;
    if (widgets.some((w) => w.damage)) return false;
  } else {
    views = [];
    oldStarts = [];
    widgets = [];
    let o = 0;
    let p = 0;
    for (let k = 0; k < kids.length; k++) {
      const d = kids[k];
      const shown = d.node;
      if (shown) {
        const j = views.length;
        if (j >= n || shown !== before[j] || d.damage & STRUCTURE) return false;
        const next = after[j];
        const size = shown.nodeSize;
        views.push(d);
        oldStarts.push(o);
        newStarts[j] = p;
        o += size;
        if (shown !== next || d.damage) {
          touched.add(j);
          p += next.nodeSize;
        } else p += size;
      } else if (d.widget === undefined || d.damage) {
        return false;
      } else widgets.push(d);
    }
    if (views.length !== n) return false;
    oldStarts.push(o);
    newStarts[n] = p;
  }
  // A position of the old document outside the changed blocks, in the new one.
  const mapPos = (pos: number): number => {
    const i = blockHolding(oldStarts, pos);
    if (i < 0) return NaN;
    if (pos === oldStarts[i]) return newStarts[i];
    if (touched.has(i)) return NaN;
    return pos - oldStarts[i] + newStarts[i];
  };
  const was = members(desc.innerDeco);
  const is = members(inner);
  if (!was || !is) return false;
  // The sets' decorations taken together (a set that is empty is left out of the list).
  const a = was.flatMap((set) => set.local);
  const b = is.flatMap((set) => set.local);
  if (a.length !== b.length) return false;
  // Decorations over several blocks, to be clear of the blocks updated.
  const spans: DecoLike[] = [];
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    const was = blockAt(oldStarts, x.from, x.to);
    const is = blockAt(newStarts, y.from, y.to);
    if (was >= 0 && is >= 0) {
      // A decoration of one block (its node decoration): the blocks whose decorations differ are updated.
      if (was !== is || !sameType(x, y)) touched.add(was).add(is);
      continue;
    }
    if (mapPos(x.from) !== y.from || mapPos(x.to) !== y.to || !sameType(x, y)) return false;
    if (x.from !== x.to) spans.push(x);
  }
  // The decorations inside each block: a block whose sets are not the same objects is updated.
  const inside = (sets: readonly DecoSetLike[], starts: readonly number[]) => {
    const out = new Map<number, DecoSetLike[]>();
    for (const set of sets) {
      for (let i = 0; i < set.children.length; i += 3) {
        const at = blockAt(starts, set.children[i] as number, set.children[i + 1] as number);
        if (at < 0) return null;
        let list = out.get(at);
        if (!list) out.set(at, (list = []));
        list.push(set.children[i + 2] as DecoSetLike);
      }
    }
    return out;
  };
  const inOld = inside(was, oldStarts);
  const inNew = inside(is, newStarts);
  if (!inOld || !inNew) return false;
  const same = (x: readonly DecoSetLike[] | undefined, y: readonly DecoSetLike[] | undefined) =>
    !!x && !!y && x.length === y.length && x.every((set, k) => set === y[k]);
  for (const [i, sets] of inOld) if (!same(sets, inNew.get(i))) touched.add(i);
  for (const [i, sets] of inNew) if (!same(sets, inOld.get(i))) touched.add(i);
  for (const s of spans) for (const i of touched) if (s.from < oldStarts[i + 1] && s.to > oldStarts[i]) return false;
  // As the editor's own update of the document's view, through the changed blocks only.
  desc.updateOuterDeco(outer);
  desc.node = node;
  desc.innerDeco = inner;
  if (touched.size) {
    const locals = inner.locals(node);
    for (const i of [...touched].sort((x, y) => x - y)) {
      const d = views[i];
      const child = node.child(i);
      const start = newStarts[i];
      const dom = d.dom;
      const ok = d.update(
        child,
        locals.filter((l) => l.from <= start && l.to > start),
        inner.forChild(start, child),
        view,
        start,
      );
      if (!ok || d.dom !== dom) {
        // A view to build again or to put in the page anew: the editor's own way, the list of views checked against the page.
        desc.damage |= 2;
        Object.getPrototypeOf(desc).updateChildren.call(desc, view, 0);
        desc.damage = 0;
        return true;
      }
    }
  }
  desc.damage = 0;
  walks.set(desc, { doc: node, kids, length: kids.length, views, starts: newStarts, widgets });
  return true;
}

/** Gives the view of the document `ownUpdate` (again when the editor built a new one). */
function install(view: EditorView): void {
  const desc = (view as unknown as { docView?: Desc }).docView;
  if (!desc || desc.ownUpdate) return;
  const own = desc.updateInner;
  if (typeof own !== 'function') return;
  desc.ownUpdate = true;
  desc.updateInner = function (this: Desc, node, outer, inner, v, pos) {
    if (ownUpdate(this, node, outer, inner, v)) topLevelUpdates.own++;
    else {
      topLevelUpdates.editor++;
      // The editor's update may replace views in the same list.
      walks.delete(this);
      own.call(this, node, outer, inner, v, pos);
    }
  };
}

export const topLevelUpdateKey = new PluginKey('paneTopLevelUpdate');

/** The update through changed blocks, for the editor it is added to. */
export function topLevelUpdatePlugin(): Plugin {
  return new Plugin({
    key: topLevelUpdateKey,
    view: (view) => {
      install(view);
      return { update: (v) => install(v) };
    },
  });
}
