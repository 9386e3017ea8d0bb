// @vitest-environment jsdom
// The mark of the current match on a real editor view: as the page's
// highlight (a stand-in registry, as jsdom has none; the real one is drawn in
// the end-to-end suite) and as the decoration where the page has none. Both
// follow edits, go with the search, and leave other editors' marks alone.
import { afterEach, describe, expect, it } from 'vitest';
import { Schema } from '@milkdown/kit/prose/model';
import { EditorState } from '@milkdown/kit/prose/state';
import { EditorView } from '@milkdown/kit/prose/view';
import { FIND_CURRENT, findHighlightPlugin, showFindMatch } from './findHighlight';

const schema = new Schema({
  nodes: { doc: { content: 'paragraph+' }, paragraph: { content: 'text*', toDOM: () => ['p', 0] }, text: {} },
});

// Set-like, as the page's `Highlight` is.
class StandInHighlight extends Set<AbstractRange> {}
type Registry = Map<string, StandInHighlight>;

const g = globalThis as { CSS?: unknown; Highlight?: unknown };
const savedCSS = g.CSS;
const savedHighlight = g.Highlight;

function withHighlights(): Registry {
  const registry: Registry = new Map();
  g.CSS = { highlights: registry };
  g.Highlight = StandInHighlight;
  return registry;
}

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  g.CSS = savedCSS;
  g.Highlight = savedHighlight;
});

/** A view of paragraphs, each its own block; positions: block i's text starts at its start + 1. */
function viewOf(texts: string[]): EditorView {
  const doc = schema.node(
    'doc',
    null,
    texts.map((t) => schema.node('paragraph', null, t ? [schema.text(t)] : [])),
  );
  const place = document.createElement('div');
  document.body.append(place);
  const view = new EditorView(place, { state: EditorState.create({ doc, plugins: [findHighlightPlugin()] }) });
  views.push(view);
  return view;
}

/** Where `word` starts in the view's document. */
function posOf(view: EditorView, word: string): number {
  let at = -1;
  view.state.doc.descendants((n, pos) => {
    if (at < 0 && n.isText && n.text!.includes(word)) at = pos + n.text!.indexOf(word);
  });
  return at;
}

const mark = (view: EditorView, word: string) => {
  const from = posOf(view, word);
  showFindMatch(view, { from, to: from + word.length });
};

type Drawn = (view: EditorView) => string[];
const pageHighlight = (): StandInHighlight | undefined => (g.CSS as { highlights: Registry }).highlights.get(FIND_CURRENT);
const highlighted: Drawn = (view) =>
  [...(pageHighlight() ?? [])]
    .filter((r) => view.dom.contains((r as Range).commonAncestorContainer))
    .map((r) => (r as Range).toString());
const decorated: Drawn = (view) => [...view.dom.querySelectorAll(`.${FIND_CURRENT}`)].map((e) => e.textContent ?? '');

describe.each([
  ['as the page highlight', true, highlighted],
  ['as a decoration', false, decorated],
] as [string, boolean, Drawn][])('the current match %s', (_name, page, drawn) => {
  const setUp = () => {
    if (page) withHighlights();
  };
  it('is drawn over the match, follows edits before it, and goes when cleared', () => {
    setUp();
    const view = viewOf(['first apple here', 'second banana there']);
    mark(view, 'banana');
    expect(drawn(view)).toEqual(['banana']);
    // Typing in the block before moves the match: the mark goes with it.
    view.dispatch(view.state.tr.insertText('more ', posOf(view, 'apple')));
    expect(drawn(view)).toEqual(['banana']);
    // The match's block drawn anew (its text replaced around the match).
    const at = posOf(view, 'second');
    view.dispatch(view.state.tr.insertText('2nd', at, at + 'second'.length));
    expect(drawn(view)).toEqual(['banana']);
    // Another match takes its place; clearing leaves none.
    mark(view, 'apple');
    expect(drawn(view)).toEqual(['apple']);
    showFindMatch(view, null);
    expect(drawn(view)).toEqual([]);
  });

  it('goes when the matched text is deleted', () => {
    setUp();
    const view = viewOf(['keep this', 'drop me']);
    mark(view, 'drop');
    const from = posOf(view, 'drop');
    view.dispatch(view.state.tr.delete(from, from + 4));
    expect(drawn(view)).toEqual([]);
  });

  it("each editor's mark stays its own, also when one editor goes", () => {
    setUp();
    const a = viewOf(['alpha text']);
    const b = viewOf(['beta text']);
    mark(a, 'alpha');
    mark(b, 'beta');
    expect([drawn(a), drawn(b)]).toEqual([['alpha'], ['beta']]);
    showFindMatch(a, null);
    expect([drawn(a), drawn(b)]).toEqual([[], ['beta']]);
    mark(a, 'text');
    views.splice(views.indexOf(b), 1);
    b.destroy();
    expect(drawn(a)).toEqual(['text']);
    if (page) {
      // Nothing of the gone editor is left in the page's highlight.
      expect([...pageHighlight()!].map((r) => (r as Range).toString())).toEqual(['text']);
    }
  });
});
