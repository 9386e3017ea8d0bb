// @vitest-environment jsdom
// The pane on a real editor: the tab hears of the first edit at once, the
// text follows on the report delay or when it is taken, an edit undone
// before its report leaves nothing pending, and a pane that goes hands over
// what was typed last.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { undoCommand } from '../wysiwyg/editorCommands';
import { viewOf } from '../wysiwyg/editorSetup';
import { cleanup, render, settle } from '../../testing/testRender';
import { EditorPane, REPORT_DELAY_MS } from './EditorPane';
import type { EditorPaneHandle } from './handle';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';
import { BlockCounts, type CountsDelta } from '../blockCounts';
import { remarkCtx, serializerCtx } from '@milkdown/kit/core';
import type { Editor } from '../wysiwyg/editorSetup';

beforeAll(() => {
  // jsdom has no layout; scrolling a selection into view needs these.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Event = ['pending', boolean] | ['markdown', string] | ['final', string] | ['counts', CountsDelta];

async function mountPane(markdown: string) {
  const events: Event[] = [];
  const ready: { handle: EditorPaneHandle | null } = { handle: null };
  // The last block of the document each time the pane said it holds all of it.
  const loadedWith: string[] = [];
  const r = render(
    <section className="editor-scroll">
      <EditorPane
        tabId="t1"
        initialMarkdown={markdown}
        onMarkdown={(id, md) => {
          expect(id).toBe('t1');
          events.push(['markdown', md]);
        }}
        onEditPending={(_id, on) => events.push(['pending', on])}
        onEditCounts={(_id, delta) => events.push(['counts', delta])}
        onFinalMarkdown={(_id, md) => events.push(['final', md])}
        onReady={(h) => {
          ready.handle = h;
        }}
        onLoaded={() => loadedWith.push(viewOf(ready.handle!.editor!).state.doc.lastChild?.textContent ?? '')}
      />
    </section>,
  );
  for (let i = 0; i < 50 && !ready.handle?.editor; i++) await settle();
  const h = ready.handle;
  if (!h?.editor) throw new Error('the editor did not become ready');
  const view = viewOf(h.editor);
  const typeAtEnd = (text: string) => view.dispatch(view.state.tr.insertText(text, view.state.doc.content.size - 1));
  const take = () => events.splice(0);
  return { r, h, view, typeAtEnd, take, editor: h.editor, loadedWith };
}

describe('EditorPane says when it holds the whole document', () => {
  const sections = Array.from({ length: 40 }, (_, i) => `## Section ${i}\n\n${'words '.repeat(700)}${i}\n`);
  it.each([
    ['a short document, at once', '# Short\n\nthe needle sits here\n', 'the needle sits here'],
    ['a large one, after its last chunk', `# Large\n\n${sections.join('\n')}`, `${'words '.repeat(700)}39`],
  ])('%s', { timeout: HEAVY_TEST_BUDGET_MS }, async (_name, text, last) => {
    const { loadedWith } = await mountPane(text);
    for (let i = 0; i < 600 && loadedWith.length === 0; i++) await new Promise((done) => setTimeout(done, 20));
    expect(loadedWith).toEqual([last]);
  });
});

describe('EditorPane reports', () => {
  it('tells the tab of the first edit at once and hands the text over when it is taken', async () => {
    const { h, typeAtEnd, take } = await mountPane('first line\n');
    typeAtEnd(' lost');
    expect(take()).toEqual([['pending', true]]);
    typeAtEnd('?');
    expect(take()).toEqual([]);
    h.flushMarkdown();
    expect(take()).toEqual([['markdown', 'first line lost?\n']]);
    h.flushMarkdown();
    expect(take()).toEqual([]);
    // The next edit after the report is a first edit again.
    typeAtEnd('!');
    expect(take()).toEqual([['pending', true]]);
  });

  it('an edit undone before its report leaves nothing pending and reports no text', async () => {
    const { h, typeAtEnd, take, editor } = await mountPane('first line\n');
    typeAtEnd('x');
    undoCommand(editor);
    h.flushMarkdown();
    expect(take()).toEqual([
      ['pending', true],
      ['pending', false],
    ]);
  });

  it('hands the counts over once on the report delay after the last edit, and keeps the text', async () => {
    const { h, typeAtEnd, take } = await mountPane('first line\n');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    typeAtEnd('a');
    vi.advanceTimersByTime(REPORT_DELAY_MS - 1);
    typeAtEnd('b');
    vi.advanceTimersByTime(REPORT_DELAY_MS - 1);
    expect(take()).toEqual([['pending', true]]);
    vi.advanceTimersByTime(1);
    const paused = take();
    expect(paused.map((e) => e[0])).toEqual(['counts']);
    expect(paused[0][1]).toMatchObject({ words: 0, chars: 2, lines: 0 });
    vi.advanceTimersByTime(REPORT_DELAY_MS * 5);
    expect(take()).toEqual([]);
    h.flushMarkdown();
    expect(take()).toEqual([['markdown', 'first lineab\n']]);
  });

  it('a pause after an edit of a heading reports the text, for the outline', async () => {
    const { view, take } = await mountPane('# Title\n\nbody\n');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    view.dispatch(view.state.tr.insertText('d', 6));
    vi.advanceTimersByTime(REPORT_DELAY_MS);
    expect(take()).toEqual([
      ['pending', true],
      ['markdown', '# Titled\n\nbody\n'],
    ]);
  });

  it('changes kept out of the undo history are no edits', async () => {
    const { view, take } = await mountPane('first line\n');
    view.dispatch(view.state.tr.insertText('!', 1).setMeta('addToHistory', false));
    expect(take()).toEqual([]);
  });

  it('a pane that goes reports what was typed last, then its final text', async () => {
    const { r, typeAtEnd, take, editor } = await mountPane('first line\n');
    typeAtEnd(' lost?');
    const md = getMarkdown(editor);
    r.unmount();
    expect(take()).toEqual([
      ['pending', true],
      ['markdown', md],
      ['final', md],
    ]);
  });

  it('takes edits while a large document loads and reports them with the whole document when the load ends', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const sections = Array.from({ length: 40 }, (_, i) => `## Section ${i}\n\n${'words '.repeat(700)}${i}\n`);
    const text = `# Large\n\n${sections.join('\n')}`;
    const { r, h, view, take } = await mountPane(text);
    const loading = () => r.container.querySelector('.pane-loading-badge') !== null;
    // the first chunk shows; the rest has not arrived
    const firstSize = view.state.doc.childCount;
    expect(view.state.doc.lastChild?.textContent).not.toBe(`${'words '.repeat(700)}39`);
    const before = view.state.doc;
    view.dispatch(view.state.tr.insertText('typed while loading', 1));
    expect(view.state.doc).not.toBe(before);
    expect(view.state.doc.firstChild?.textContent).toBe('typed while loadingLarge');
    // not reported on its own while the rest loads
    expect(take()).toEqual([]);
    expect(view.editable).toBe(true);
    for (let i = 0; i < 600 && (loading() || view.state.doc.childCount === firstSize); i++) {
      expect(view.editable).toBe(true);
      await new Promise((done) => setTimeout(done, 20));
    }
    expect(loading()).toBe(false);
    expect(view.state.doc.childCount).toBeGreaterThan(firstSize);
    expect(view.state.doc.lastChild?.textContent).toBe(`${'words '.repeat(700)}39`);
    // the edit is reported with the whole document: the tab turns dirty
    const done = take();
    expect(done.map((e) => e[0])).toEqual(['pending', 'markdown']);
    expect(done[1][1]).toContain('# typed while loadingLarge');
    expect(done[1][1]).toContain(`${'words '.repeat(700)}39`);
    h.flushMarkdown();
    expect(take()).toEqual([]);
    // now edits go through and are reported
    view.dispatch(view.state.tr.insertText('!', 3));
    expect(take()).toEqual([['pending', true]]);
    h.flushMarkdown();
    const events = take();
    expect(events.length).toBe(1);
    expect(events[0][0]).toBe('markdown');
    expect(events[0][1]).toContain('# ty!ped while loadingLarge');
    expect(events[0][1]).toContain(`## Section 39`);
  });
});

describe('a large document whose load loses blocks', () => {
  it('ends in the load error with the tab keeping its text, not in a document that could be saved', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const sections = Array.from({ length: 40 }, (_, i) => `## Section ${i}\n\n${'words '.repeat(700)}${i}\n`);
    const text = `# Large\n\n${sections.join('\n')}`;
    const { r, view, take } = await mountPane(text);
    const loading = () => r.container.querySelector('.pane-loading-badge') !== null;
    expect(loading()).toBe(true);
    // A change that is neither an edit nor an append takes a block out while the rest loads.
    const firstSize = view.state.doc.childCount;
    const second = view.state.doc.child(0).nodeSize;
    view.dispatch(view.state.tr.delete(second, second + view.state.doc.child(1).nodeSize).setMeta('addToHistory', false));
    expect(view.state.doc.childCount).toBe(firstSize - 1);
    for (let i = 0; i < 600 && loading(); i++) await new Promise((done) => setTimeout(done, 20));
    expect(loading()).toBe(false);
    expect(r.container.querySelector('.pane-load-error')?.textContent).toContain('文档载入不完整');
    // nothing reported, and the partial document takes no edits
    expect(take()).toEqual([]);
    const doc = view.state.doc;
    view.dispatch(view.state.tr.insertText('!', 1));
    expect(view.state.doc).toBe(doc);
    expect(take()).toEqual([]);
  });
});

function countedOf(text: string): BlockCounts {
  const c = new BlockCounts();
  c.update(text);
  return c;
}

// Every call of the editor's Markdown writers, with what they wrote.
function watchWriters(editor: Editor): string[] {
  const wrote: string[] = [];
  editor.action((ctx) => {
    const remark = ctx.get(remarkCtx);
    const stringify = remark.stringify.bind(remark);
    remark.stringify = ((...a: Parameters<typeof stringify>) => {
      const out = stringify(...a);
      wrote.push(String(out));
      return out;
    }) as typeof remark.stringify;
    const serialize = ctx.get(serializerCtx);
    ctx.set(serializerCtx, (doc) => {
      const out = serialize(doc);
      wrote.push(out);
      return out;
    });
  });
  return wrote;
}

describe('EditorPane after a pause in typing', () => {
  const DOC = [
    'Intro paragraph with **bold** and a [link](https://example.com).',
    '- one\n- two\n- three',
    '```js\nconst a = 1;\n\nconst b = 2;\n```',
    '| a | b |\n| - | - |\n| 1 | 2 |',
    '> quoted line',
    'Last paragraph.',
  ].join('\n\n') + '\n';
  type Edit = (view: ReturnType<typeof viewOf>) => void;
  const endOf = (view: ReturnType<typeof viewOf>, index: number) => {
    let pos = 0;
    for (let i = 0; i <= index; i++) pos += view.state.doc.child(i).nodeSize;
    return pos;
  };
  const cases: [string, Edit][] = [
    ['typing in a paragraph', (v) => v.dispatch(v.state.tr.insertText(' more words 中文', 5))],
    ['a new paragraph after the first', (v) => v.dispatch(v.state.tr.insert(endOf(v, 0), v.state.schema.nodes.paragraph.create(null, v.state.schema.text('Fresh text here'))))],
    ['a block deleted', (v) => v.dispatch(v.state.tr.delete(endOf(v, 3), endOf(v, 4)))],
    ['typing in a list item', (v) => v.dispatch(v.state.tr.insertText(' added', endOf(v, 0) + 6))],
    ['typing in the code block', (v) => v.dispatch(v.state.tr.insertText('\n\nconst c = 3;', endOf(v, 2) - 1))],
    ['a local image put in', (v) => v.dispatch(v.state.tr.insert(endOf(v, 4), v.state.schema.nodes.paragraph.create(null, v.state.schema.nodes.image.create({ src: '/home/u/pic.png', alt: 'pic' }))))],
    ['two blocks joined by a deletion', (v) => v.dispatch(v.state.tr.delete(endOf(v, 4) - 2, endOf(v, 4) + 2))],
  ];
  it.each(cases)('%s: the counts handed over equal those of the text written afterwards', async (_name, edit) => {
    const { h, view, take, editor } = await mountPane(DOC);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    edit(view);
    vi.advanceTimersByTime(REPORT_DELAY_MS);
    const events = take();
    expect(events.map((e) => e[0])).toEqual(['pending', 'counts']);
    const delta = events[1][1] as CountsDelta;
    h.flushMarkdown();
    const written = getMarkdown(editor);
    expect(take()).toEqual([['markdown', written]]);
    const want = countedOf(written);
    const got = countedOf(DOC).withDelta(delta);
    expect(got.counts).toEqual(want.counts());
    expect(got.pendingImages).toBe(want.pendingImages);
  });

  it('writes the edited block alone, never the whole document', async () => {
    const paragraphs = Array.from({ length: 1200 }, (_, i) => `Paragraph number ${i} of the long document.`);
    const text = `${paragraphs.join('\n\n')}\n`;
    const { view, take, editor } = await mountPane(text);
    const wrote = watchWriters(editor);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    view.dispatch(view.state.tr.insertText('typed ', 3));
    vi.advanceTimersByTime(REPORT_DELAY_MS);
    expect(take().map((e) => e[0])).toEqual(['pending', 'counts']);
    // The block as it was may be written too, when it had not been written
    // ahead yet (blocks are written a few at a time between frames, and a
    // busy machine may not have come to it); no other block is.
    const before = 'Paragraph number 0 of the long document.\n';
    const edited = 'Patyped ragraph number 0 of the long document.\n';
    expect(wrote.filter((w) => w !== before)).toEqual([edited]);
    // Typing on and pausing again writes the block as edited once more: still no other block.
    const written = wrote.length;
    view.dispatch(view.state.tr.insertText('x', 3));
    vi.advanceTimersByTime(REPORT_DELAY_MS);
    expect(wrote.slice(written).filter((w) => w !== edited)).toEqual(['Paxtyped ragraph number 0 of the long document.\n']);
  });
});
