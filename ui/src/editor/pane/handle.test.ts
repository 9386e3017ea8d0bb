// @vitest-environment jsdom
// The pane handle on a real editor: find operations over a literal matcher,
// cursor anchors, image operations and the empty handle.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { TextSelection } from '@milkdown/kit/prose/state';
import { createEditor, viewOf, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { undoCommand } from '../wysiwyg/editorCommands';
import { createPaneHandle, emptyPaneHandle } from './handle';
import { initialFindState } from './handleFind';
import { registerFindEngine, type FlatDoc } from './findEngine';

// A literal, case-sensitive matcher over the text of each text node: enough
// to drive the handle's own logic.
beforeAll(() => {
  // jsdom has no layout; scrolling a selection into view needs these.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  registerFindEngine({
    flattenDocText: (doc: PMNode): FlatDoc => {
      let text = '';
      const positions: number[] = [];
      doc.descendants((n, pos) => {
        if (n.isText) {
          if (text) {
            text += '\n';
            positions.push(-1);
          }
          for (let i = 0; i < n.text!.length; i++) positions.push(pos + i);
          text += n.text;
        }
      });
      return {
        text,
        positionAt: (i) => positions[i] ?? -1,
        rangeOf: (s, e) => (positions.slice(s, e).includes(-1) ? null : { from: positions[s], to: positions[e - 1] + 1 }),
      };
    },
    findMatches: (flat, query) => {
      const out = [];
      for (let i = flat.text.indexOf(query); query && i >= 0; i = flat.text.indexOf(query, i + query.length)) {
        out.push({ start: i, end: i + query.length, ...flat.rangeOf(i, i + query.length)! });
      }
      return out;
    },
  });
});

const editors: Editor[] = [];
afterEach(async () => {
  while (editors.length) await editors.pop()!.destroy();
});

async function handleFor(md: string) {
  const root = document.createElement('div');
  document.body.append(root);
  const e = createEditor(root, md);
  await e.create();
  editors.push(e);
  const h = createPaneHandle(e, () => root, initialFindState(), () => {});
  return { e, h };
}

const opts = { caseSensitive: true, wholeWord: false, regex: false };

describe('pane handle', () => {
  it('finds, wraps the match index both ways and re-runs a cleared search', async () => {
    const { e, h } = await handleFor('cat dog cat\n\ncat');
    expect(h.findAll('cat', opts)).toBe(3);
    expect(h.gotoMatch(-1)).toBe(2);
    expect(h.gotoMatch(3)).toBe(0);
    const sel = viewOf(e).state.selection;
    expect(viewOf(e).state.doc.textBetween(sel.from, sel.to)).toBe('cat');
    // a replacement that itself matches is found again by the next gotoMatch
    expect(h.replaceCurrent('cat cat')).toBe(true);
    expect(h.gotoMatch(0)).toBe(0);
    expect(h.findAll('cat', opts)).toBe(4);
    h.clearFind();
    expect(h.gotoMatch(0)).toBe(-1);
    expect(h.replaceCurrent('x')).toBe(false);
  });

  it('replaces all matches in one undo step', async () => {
    const { e, h } = await handleFor('a x b x c x d x e x');
    expect(h.findAll('x', opts)).toBe(5);
    expect(h.replaceAll('yy')).toBe(5);
    expect(getMarkdown(e)).toBe('a yy b yy c yy d yy e yy\n');
    undoCommand(e);
    expect(getMarkdown(e)).toBe('a x b x c x d x e x\n');
  });

  it('gives the anchor of the cursor block and puts the cursor back by anchor', async () => {
    const { e, h } = await handleFor('# Title\n\nsome **bold** text\n\n- item two');
    const view = viewOf(e);
    let pos = -1;
    view.state.doc.descendants((n, p) => {
      if (n.isText && n.text === ' text') pos = p + 2;
    });
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
    const anchor = h.getAnchor()!;
    expect(anchor).toEqual({ blockText: 'some bold text', offsetInBlock: 11 });
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)));
    h.setCursorByAnchor(anchor);
    expect(view.state.selection.from).toBe(pos);
    h.setCursorByAnchor({ blockText: 'item two', offsetInBlock: 99 });
    expect(h.getAnchor()).toEqual({ blockText: 'item two', offsetInBlock: 8 });
    h.setCursorByAnchor({ blockText: 'nowhere', offsetInBlock: 1 });
    expect(h.getAnchor()).toEqual({ blockText: 'item two', offsetInBlock: 8 });
  });

  it('acts on images through their elements', async () => {
    const { e, h } = await handleFor('![a](x.png) [![b](y.png)](http://l)');
    const imgs = viewOf(e).dom.querySelectorAll('img[src]');
    expect(h.listImages()).toEqual(['x.png', 'y.png']);
    expect(h.imageInfoForElement(imgs[1])).toEqual({ src: 'y.png', alt: 'b', width: null, linkHref: 'http://l' });
    expect(h.updateImageForElement(imgs[0], { width: '120', linkHref: 'http://m' })).toBe(true);
    expect(getMarkdown(e)).toBe('[<img src="x.png" alt="a" width="120">](http://m) [![b](y.png)](http://l)\n');
    expect(h.imageSrcForElement(imgs[1])).toBe('y.png');
    expect(h.replaceImageSrc('y.png', 'z.png')).toBe(1);
    expect(h.selectImageForElement(viewOf(e).dom.querySelectorAll('img[src]')[1])).toBe(true);
  });

  it('the empty handle answers with empty results', () => {
    expect(emptyPaneHandle.editor).toBeNull();
    expect(emptyPaneHandle.getAnchor()).toBeNull();
    expect(emptyPaneHandle.findAll('a', opts)).toBe(0);
    expect(emptyPaneHandle.gotoMatch(0)).toBe(-1);
    expect(emptyPaneHandle.replaceAll('a')).toBe(0);
    expect(emptyPaneHandle.listImages()).toEqual([]);
    expect(emptyPaneHandle.updateImageForElement(document.body, {})).toBe(false);
  });
});
