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

beforeAll(() => {
  // jsdom has no layout; scrolling a selection into view needs these.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Event = ['pending', boolean] | ['markdown', string] | ['final', string];

async function mountPane(markdown: string) {
  const events: Event[] = [];
  const ready: { handle: EditorPaneHandle | null } = { handle: null };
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
        onFinalMarkdown={(_id, md) => events.push(['final', md])}
        onReady={(h) => {
          ready.handle = h;
        }}
      />
    </section>,
  );
  for (let i = 0; i < 50 && !ready.handle?.editor; i++) await settle();
  const h = ready.handle;
  if (!h?.editor) throw new Error('the editor did not become ready');
  const view = viewOf(h.editor);
  const typeAtEnd = (text: string) => view.dispatch(view.state.tr.insertText(text, view.state.doc.content.size - 1));
  const take = () => events.splice(0);
  return { r, h, view, typeAtEnd, take, editor: h.editor };
}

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

  it('reports once on the report delay after the last edit', async () => {
    const { typeAtEnd, take } = await mountPane('first line\n');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    typeAtEnd('a');
    vi.advanceTimersByTime(REPORT_DELAY_MS - 1);
    typeAtEnd('b');
    vi.advanceTimersByTime(REPORT_DELAY_MS - 1);
    expect(take()).toEqual([['pending', true]]);
    vi.advanceTimersByTime(1);
    expect(take()).toEqual([['markdown', 'first lineab\n']]);
    vi.advanceTimersByTime(REPORT_DELAY_MS * 5);
    expect(take()).toEqual([]);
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
