// @vitest-environment jsdom
// The source editor in a page: its handle's find operations, line jumps and
// anchors, undo of replace all, and the text it reports.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { act } from 'react';
import { cleanup, render } from '../../testing/testRender';
import { LazySourceEditor } from './LazySourceEditor';
import { SourceEditor } from './SourceEditor';
import type { SourceEditorHandle } from './sourceTypes';

beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterEach(cleanup);

const opts = { caseSensitive: false, wholeWord: false, regex: false };

function mount(text: string, offset = 0, withCounts = false) {
  let handle: SourceEditorHandle | null = null;
  const onChange = vi.fn();
  const onEditPending = vi.fn();
  const onEditCounts = vi.fn();
  const r = render(
    <SourceEditor
      tabId="t"
      initialText={text}
      initialCursorOffset={offset}
      dark={false}
      onChange={onChange}
      onEditPending={onEditPending}
      onEditCounts={withCounts ? onEditCounts : undefined}
      onReady={(h) => (handle = h)}
    />,
  );
  const view = EditorView.findFromDOM(r.container.querySelector('.source-cm .cm-editor') as HTMLElement)!;
  return { r, view, handle: handle!, onChange, onEditPending, onEditCounts };
}

describe('SourceEditor', () => {
  it('finds over the Markdown source, wraps both ways and replaces all in one undo step', () => {
    const { view, handle, onChange } = mount('**cat** dog\n\ncat $1\n');
    expect(handle.findAll('**', opts)).toBe(2);
    expect(handle.findAll('CAT', opts)).toBe(2);
    expect(handle.gotoMatch(-1)).toBe(1);
    expect(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to)).toBe('cat');
    expect(view.state.selection.main.from).toBe(13);
    expect(() => handle.findAll('(', { ...opts, regex: true })).toThrowError(/^正则表达式无效：/);
    handle.findAll('c(a)t', { ...opts, regex: true });
    expect(handle.replaceAll('$1')).toBe(2);
    expect(view.state.doc.toString()).toBe('**$1** dog\n\n$1 $1\n');
    expect(handle.flushText()).toBe(true);
    expect(onChange).toHaveBeenLastCalledWith('**$1** dog\n\n$1 $1\n');
    // The edit forgot the matches: the next step searches again.
    expect(handle.gotoMatch(0)).toBe(-1);
    undo(view);
    expect(view.state.doc.toString()).toBe('**cat** dog\n\ncat $1\n');
    expect(handle.gotoMatch(0)).toBe(0);
    expect(handle.replaceCurrent('x')).toBe(true);
    expect(view.state.doc.toString()).toBe('**x** dog\n\ncat $1\n');
    handle.clearFind();
    expect(handle.replaceCurrent('y')).toBe(true); // the stored search runs again
    expect(view.state.doc.toString()).toBe('**x** dog\n\ny $1\n');
  });

  it('starts at the given offset, jumps to lines within the text and gives anchors past line markers', () => {
    const { view, handle } = mount('# Title\n\n- item two\n', 999);
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    for (const [line, want] of [
      [0, 0],
      [2, 9],
      [50, view.state.doc.length],
    ] as const) {
      handle.jumpToLine(line);
      expect(view.state.selection.main.head).toBe(want);
    }
    view.dispatch({ selection: { anchor: 13 } });
    expect(handle.getAnchor()).toEqual({ blockText: 'item two', offsetInBlock: 2 });
    expect(handle.hasSelection()).toBe(false);
    handle.findAll('item', opts);
    handle.gotoMatch(0);
    expect(handle.hasSelection()).toBe(true);
  });

  it('reports its text once more when it goes after an edit, and never without one', () => {
    const unedited = mount('a\r\nb\r\n', 3);
    expect(unedited.view.state.doc.toString()).toBe('a\nb\n');
    expect(unedited.view.state.selection.main.head).toBe(3);
    unedited.r.unmount();
    expect(unedited.onChange).not.toHaveBeenCalled();

    const edited = mount('a\r\nb');
    edited.view.dispatch({ changes: { from: 0, insert: 'x' } });
    edited.r.unmount();
    expect(edited.onChange).toHaveBeenLastCalledWith('xa\nb');
    expect(edited.onEditPending).toHaveBeenCalledExactlyOnceWith(true);
  });

  it('marks the tab edited on a change and hands over its text only when it is taken or typing pauses', () => {
    vi.useFakeTimers();
    try {
      const { view, handle, onChange, onEditPending } = mount('abc\n');
      for (let i = 0; i < 20; i++) view.dispatch({ changes: { from: view.state.doc.length, insert: 'x' } });
      // Every change costs a flag: the first says the tab holds an edit; no text is copied out.
      expect(onEditPending.mock.calls).toEqual([[true]]);
      expect(onChange).not.toHaveBeenCalled();
      // A flow takes the text: at once, and once.
      expect(handle.flushText()).toBe(true);
      expect(onChange).toHaveBeenCalledExactlyOnceWith('abc\n' + 'x'.repeat(20));
      expect(handle.flushText()).toBe(false);
      vi.advanceTimersByTime(1000);
      expect(onChange).toHaveBeenCalledTimes(1);
      // A pause in typing hands it over too.
      view.dispatch({ changes: { from: 0, insert: 'y' } });
      expect(onEditPending.mock.calls).toEqual([[true], [true]]);
      vi.advanceTimersByTime(150);
      expect(onChange).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(100);
      expect(onChange).toHaveBeenLastCalledWith('yabc\n' + 'x'.repeat(20));
      // Typed and taken back before the report: no text, the tab is clean again.
      view.dispatch({ changes: { from: 0, insert: 'z' } });
      view.dispatch({ changes: { from: 0, to: 1 } });
      vi.advanceTimersByTime(1000);
      expect(onChange).toHaveBeenCalledTimes(2);
      expect(onEditPending.mock.calls).toEqual([[true], [true], [true], [false]]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('tells a pause as counts and keeps the text until a flow takes it, or hands the text over where the tab needs it', () => {
    vi.useFakeTimers();
    try {
      const text = '# Head\n\nsome words here\n\nlast';
      const { view, handle, onChange, onEditPending, onEditCounts } = mount(text, 0, true);
      const type = (at: number, insert: string) => view.dispatch({ changes: { from: at, insert } });
      // Two words typed into the paragraph; a pause gives how the counts moved, not the text.
      type(8, 'two ');
      type(12, 'more ');
      vi.advanceTimersByTime(250);
      expect(onChange).not.toHaveBeenCalled();
      expect(onEditCounts).toHaveBeenLastCalledWith({ words: 2, chars: 9, lines: 0, images: {} });
      // The next pause counts from the text the tab holds, not from the last pause.
      type(view.state.doc.length, ' end');
      vi.advanceTimersByTime(250);
      expect(onEditCounts).toHaveBeenLastCalledWith({ words: 3, chars: 13, lines: 0, images: {} });
      expect(onEditPending.mock.calls).toEqual([[true]]);
      // A flow takes the text: all of it, once.
      expect(handle.flushText()).toBe(true);
      expect(onChange).toHaveBeenCalledExactlyOnceWith('# Head\n\ntwo more some words here\n\nlast end');
      // The outline reads headings: an edit of one hands the text over at the pause.
      type(6, 's');
      vi.advanceTimersByTime(250);
      expect(onChange).toHaveBeenLastCalledWith('# Heads\n\ntwo more some words here\n\nlast end');
      // So does a line break (the outline's lines move).
      type(12, '\n');
      vi.advanceTimersByTime(250);
      expect(onChange).toHaveBeenCalledTimes(3);
      // Typed and taken back: clean again, nothing reported.
      const calls = onEditCounts.mock.calls.length;
      type(20, 'q');
      view.dispatch({ changes: { from: 20, to: 21 } });
      vi.advanceTimersByTime(250);
      expect(onEditCounts).toHaveBeenCalledTimes(calls);
      expect(onChange).toHaveBeenCalledTimes(3);
      expect(onEditPending.mock.calls.at(-1)).toEqual([false]);
      expect(handle.flushText()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reports a text with other line ends than "\\n" at a pause, as before', () => {
    vi.useFakeTimers();
    try {
      const { view, onChange, onEditCounts } = mount('a\r\n\r\nsome words\r\n', 0, true);
      view.dispatch({ changes: { from: 5, insert: 'x' } });
      vi.advanceTimersByTime(250);
      expect(onEditCounts).not.toHaveBeenCalled();
      expect(onChange).toHaveBeenCalledExactlyOnceWith('a\n\nsoxme words\n');
    } finally {
      vi.useRealTimers();
    }
  });

  it('takes the dark theme and back in place, keeping the view, its cursor and its undo history', () => {
    const props = { tabId: 't', initialText: 'abc', initialCursorOffset: 1, onChange: () => {}, onReady: () => {} };
    const r = render(<SourceEditor {...props} dark={false} />);
    const el = r.container.querySelector('.source-cm .cm-editor') as HTMLElement;
    const view = EditorView.findFromDOM(el)!;
    view.dispatch({ changes: { from: 3, insert: 'd' }, selection: { anchor: 2 } });
    for (const dark of [true, false, true]) {
      r.rerender(<SourceEditor {...props} dark={dark} />);
      expect(view.state.facet(EditorView.darkTheme)).toBe(dark);
      expect(r.container.querySelector('.source-cm .cm-editor')).toBe(el);
    }
    expect(view.state.selection.main.head).toBe(2);
    undo(view);
    expect(view.state.doc.toString()).toBe('abc');
  });

  it('says it is loading until its module is there', async () => {
    const r = render(<LazySourceEditor tabId="t" initialText="# x" initialCursorOffset={0} dark={false} onChange={() => {}} onReady={() => {}} />);
    expect(r.container.querySelector('.empty-state')?.textContent).toBe('正在加载源码编辑器…');
    for (let i = 0; i < 50 && !r.container.querySelector('.source-cm'); i++) await act(() => new Promise((ok) => setTimeout(ok, 20)));
    expect(r.container.querySelector('.empty-state')).toBeNull();
    expect(r.container.querySelector('.source-cm .cm-line')?.textContent).toBe('# x');
  });
});
