// @vitest-environment jsdom
// The image view in a real editor: the resize handle dragged with pointer
// events (the drawn width and the container's width given, since jsdom lays
// nothing out), and the display resolver's answers arriving out of order.
import { describe, expect, it } from 'vitest';
import { NodeSelection } from '@milkdown/kit/prose/state';
import { createEditor, viewOf, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { destroyEditorsAfterEach, keep } from '../wysiwyg/testEditors';
import { BLANK_IMAGE, dragWidth } from './imageView';
import './registerNodeViews';

if (!Range.prototype.getClientRects) {
  const none = () => new DOMRect(0, 0, 0, 0);
  Range.prototype.getBoundingClientRect = none;
  Range.prototype.getClientRects = () => Object.assign([none()], { item: () => none() }) as unknown as DOMRectList;
}

destroyEditorsAfterEach();

async function loadWithResolver(md: string, resolve: (src: string) => Promise<string | null>): Promise<Editor> {
  const root = document.createElement('div');
  document.body.append(root);
  const e = createEditor(root, md, {}, { resolveImageDisplay: resolve });
  await e.create();
  return keep(e);
}

function imageParts(e: Editor, index = 0) {
  const wrap = viewOf(e).dom.querySelectorAll<HTMLElement>('.img-wrap')[index];
  return { wrap, img: wrap.querySelector('img')!, handle: wrap.querySelector<HTMLElement>('.img-resize-handle')! };
}

function pointer(target: HTMLElement, type: string, clientX: number): PointerEvent {
  const ev = new PointerEvent(type, { clientX, pointerId: 1, bubbles: true, cancelable: true });
  target.dispatchEvent(ev);
  return ev;
}

/** Drags the handle from x 1000 by each step in turn, then releases it. */
function drag(e: Editor, drawnWidth: number, steps: number[], containerWidth = 0): void {
  const { wrap, img, handle } = imageParts(e);
  img.getBoundingClientRect = () => new DOMRect(0, 0, drawnWidth, 100);
  Object.defineProperty(wrap.parentElement!, 'clientWidth', { configurable: true, value: containerWidth });
  const down = pointer(handle, 'pointerdown', 1000);
  expect(down.defaultPrevented).toBe(true);
  for (const dx of steps) pointer(handle, 'pointermove', 1000 + dx);
  pointer(handle, 'pointerup', 1000 + (steps.at(-1) ?? 0));
}

const src = 'https://example.com/a.png';

describe('image resize handle', () => {
  it.each([
    // [case, markdown width attribute, drawn width, pointer moves, container width, stored width]
    ['400 px dragged 100 px left', '400', 400, [-40, -100], 0, '300'],
    ['far to the left stops at 20', '400', 400, [-5000], 0, '20'],
    ['right stops at the container width', '400', 400, [900], 640, '640'],
    ['a container narrower than 20 still allows 20', '400', 400, [-5000], 12, '20'],
    ['no width: release without a move stores the drawn width', null, 250.4, [], 0, '250'],
    ['a percentage becomes pixels', '50%', 333, [10], 0, '343'],
  ])('%s', async (_name, width, drawn, steps, container, stored) => {
    const tag = width ? `<img src="${src}" alt="a" width="${width}">` : `![a](${src})`;
    const e = await loadWithResolver(`before\n\n${tag}\n`, () => Promise.resolve(null));
    drag(e, drawn, steps, container);
    const view = viewOf(e);
    const sel = view.state.selection;
    expect(sel).toBeInstanceOf(NodeSelection);
    expect((sel as NodeSelection).node.type.name).toBe('image');
    expect((sel as NodeSelection).node.attrs.width).toBe(stored);
    expect(imageParts(e).img.style.width).toBe(`${stored}px`);
    expect(getMarkdown(e)).toBe(`before\n\n<img src="${src}" alt="a" width="${stored}">\n`);
  });

  it('release at the width the image already has changes nothing', async () => {
    const md = `<img src="${src}" alt="a" width="300">\n`;
    const e = await loadWithResolver(md, () => Promise.resolve(null));
    const view = viewOf(e);
    const doc = view.state.doc;
    const sel = view.state.selection;
    drag(e, 300, [], 0);
    expect(view.state.doc).toBe(doc);
    expect(view.state.selection.eq(sel)).toBe(true);
    // Moved and brought back: the drawn width returns to the stored one.
    drag(e, 300, [-120, 0.3], 0);
    expect(view.state.doc).toBe(doc);
    expect(imageParts(e).img.style.width).toBe('300px');
    expect(getMarkdown(e)).toBe(md);
  });

  it('the drawn width follows the pointer while the stored one waits for the release', async () => {
    const e = await loadWithResolver(`<img src="${src}" alt="a" width="400">\n`, () => Promise.resolve(null));
    const { img, handle } = imageParts(e);
    img.getBoundingClientRect = () => new DOMRect(0, 0, 400, 100);
    pointer(handle, 'pointerdown', 500);
    pointer(handle, 'pointermove', 437.6);
    expect(img.style.width).toBe('338px');
    expect(viewOf(e).state.doc.firstChild!.firstChild!.attrs.width).toBe('400');
    pointer(handle, 'pointercancel', 437.6);
    expect(viewOf(e).state.doc.firstChild!.firstChild!.attrs.width).toBe('338');
  });

  it('the handle keeps mouse presses and clicks from the editor', async () => {
    const e = await loadWithResolver(`![a](${src})\n`, () => Promise.resolve(null));
    const { handle } = imageParts(e);
    for (const type of ['mousedown', 'mouseup', 'click', 'dblclick']) {
      const ev = new MouseEvent(type, { bubbles: true, cancelable: true });
      let reached = false;
      const seen = () => (reached = true);
      viewOf(e).dom.addEventListener(type, seen);
      handle.dispatchEvent(ev);
      viewOf(e).dom.removeEventListener(type, seen);
      expect([type, ev.defaultPrevented, reached]).toEqual([type, true, false]);
    }
  });

  it.each([
    [100, 1000, 900, 0, 20],
    [100, 1000, 1100, 0, 200],
    [100, 0, 20000, 0, 10000],
    [100, 0, 20000, 700, 700],
    [100, 0, -50, 300, 50],
    [100, 0, 100, 150, 150],
    [100, 0, 100, 10, 20],
  ])('dragWidth(start %d, from %d to %d, container %d) = %d', (start, x0, x, container, out) => {
    expect(dragWidth(start, x0, x, container)).toBe(out);
  });
});

describe('image sources', () => {
  function deferred() {
    const answers = new Map<string, { resolve: (v: string | null) => void; reject: (e: unknown) => void }[]>();
    const resolver = (s: string) =>
      new Promise<string | null>((resolve, reject) => {
        answers.set(s, [...(answers.get(s) ?? []), { resolve, reject }]);
      });
    return { answers, resolver };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));

  function setSrc(e: Editor, value: string): void {
    const view = viewOf(e);
    let at = -1;
    view.state.doc.descendants((n, p) => {
      if (n.type.name === 'image') at = p;
    });
    view.dispatch(view.state.tr.setNodeAttribute(at, 'src', value));
  }

  it('shows the newest source only, whatever order the answers come in', async () => {
    const { answers, resolver } = deferred();
    const e = await loadWithResolver('![a](pics/a.png)\n', resolver);
    const { img } = imageParts(e);
    expect(img.getAttribute('src')).toBe(BLANK_IMAGE);
    setSrc(e, 'pics/b.png');
    expect(img.getAttribute('src')).toBe(BLANK_IMAGE);
    answers.get('pics/b.png')![0].resolve('data:image/png;base64,Qg==');
    await settle();
    expect(img.getAttribute('src')).toBe('data:image/png;base64,Qg==');
    answers.get('pics/a.png')![0].resolve('data:image/png;base64,QQ==');
    await settle();
    expect(img.getAttribute('src')).toBe('data:image/png;base64,Qg==');
  });

  it.each([
    ['a failure', (d: { reject: (e: unknown) => void }) => d.reject(new Error('no file'))],
    ['no answer', (d: { resolve: (v: string | null) => void }) => d.resolve(null)],
    ['an empty answer', (d: { resolve: (v: string | null) => void }) => d.resolve('')],
  ])('%s leaves the blank image', async (_name, answer) => {
    const { answers, resolver } = deferred();
    const e = await loadWithResolver('![a](a.png)\n', resolver);
    answer(answers.get('a.png')![0]);
    await settle();
    expect(imageParts(e).img.getAttribute('src')).toBe(BLANK_IMAGE);
  });

  it('remote, inline and blob sources are shown directly; others go to the resolver', async () => {
    const asked: string[] = [];
    const sources = ['HTTPS://example.com/x.png', 'http://e.com/y.gif', 'data:image/gif;base64,R0lG', 'blob:abc', 'C:/pics/z.png', 'file:///tmp/w.png'];
    const md = sources.map((s, i) => `![i${i}](${s})`).join('\n\n') + '\n';
    const e = await loadWithResolver(md, (s) => {
      asked.push(s);
      return Promise.resolve(`data:image/png;base64,${btoa(s)}`);
    });
    await settle();
    const shown = sources.map((_, i) => imageParts(e, i).img.getAttribute('src'));
    expect(shown).toEqual([...sources.slice(0, 4), ...sources.slice(4).map((s) => `data:image/png;base64,${btoa(s)}`)]);
    expect(asked).toEqual(sources.slice(4));
    expect(sources.map((_, i) => imageParts(e, i).img.dataset.src)).toEqual(sources);
  });

  it('alt, title and width follow the node', async () => {
    const e = await loadWithResolver(`![a](${src} "t")\n`, () => Promise.resolve(null));
    const { img } = imageParts(e);
    expect([img.alt, img.title, img.style.width, img.draggable]).toEqual(['a', 't', '', false]);
    const view = viewOf(e);
    view.dispatch(view.state.tr.setNodeMarkup(1, undefined, { src, alt: 'b', title: '', width: '120' }));
    expect([img.alt, img.hasAttribute('title'), img.style.width]).toEqual(['b', false, '120px']);
    view.dispatch(view.state.tr.setNodeAttribute(1, 'width', null));
    expect(img.style.width).toBe('');
  });
});
