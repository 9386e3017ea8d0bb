// @vitest-environment jsdom
// The window's find controller on real editors through their pane handles,
// with the real matching engine; waits run on fake timers.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { createEditor, viewOf, type Editor } from '../../editor/wysiwyg/editorSetup';
import { getMarkdown } from '../../editor/wysiwyg/markdownIO';
import { undoCommand } from '../../editor/wysiwyg/editorCommands';
import { createPaneHandle, type EditorPaneHandle } from '../../editor/pane/handle';
import { initialFindState as paneFindState } from '../../editor/pane/handleFind';
import { registerFindEngine, type FindOptions } from '../../editor/pane/findEngine';
import { findMatches, flattenDocText, runRegex } from '../../editor/pane/findText';
import { REGEX_TOO_SLOW, RegexBudget, type RegexWorker } from '../../editor/pane/findRegexBudget';
import type { RegexRequest } from '../../editor/pane/findRegex.worker';
import { OPEN_WAIT_MS, SWITCH_WAIT_MS, TYPE_WAIT_MS, createFindController } from './findController';
import { holdFindFieldFocus } from './useFind';

beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  registerFindEngine({ flattenDocText, findMatches });
});

const editors: Editor[] = [];
afterEach(async () => {
  vi.useRealTimers();
  while (editors.length) await editors.pop()!.destroy();
});

async function paneFor(md: string) {
  const root = document.createElement('div');
  document.body.append(root);
  const e = createEditor(root, md);
  await e.create();
  editors.push(e);
  const h = createPaneHandle(e, () => root, paneFindState(), () => {});
  return { e, h };
}

function controllerOn(initial: EditorPaneHandle) {
  let target: EditorPaneHandle | null = initial;
  const notices: string[] = [];
  const c = createFindController({
    target: () => target,
    selectedText: () => target?.selectedText() ?? '',
    notice: (t) => notices.push(t),
  });
  return { c, notices, setTarget: (t: EditorPaneHandle | null) => (target = t) };
}

const selected = (e: Editor) => {
  const { from, to, empty } = viewOf(e).state.selection;
  return empty ? null : viewOf(e).state.doc.textBetween(from, to);
};
const select = (e: Editor, from: number, to: number) => {
  const v = viewOf(e);
  v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, from, to)));
};

describe('find controller', () => {
  it('a search opened before the pane held its document runs again once it does, and only while the bar is open', async () => {
    const { e, h } = await paneFor('filler\n\nthe needle sits here');
    vi.useFakeTimers();
    const { c, setTarget } = controllerOn(h);
    setTarget(null);
    c.openFind(false, 'needle');
    vi.advanceTimersByTime(OPEN_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ open: true, count: 0, current: -1 });
    setTarget(h);
    c.targetLoaded();
    vi.advanceTimersByTime(SWITCH_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ count: 1, current: 0 });
    expect(selected(e)).toBe('needle');
    c.closeFind();
    c.targetLoaded();
    vi.advanceTimersByTime(SWITCH_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ open: false, count: 0, current: -1 });
  });

  it('opens with the selection as query, searches after the wait and steps both ways with wrap-around', async () => {
    const { e, h } = await paneFor('one fox\n\ntwo fox\n\nfox three');
    vi.useFakeTimers();
    const { c } = controllerOn(h);
    // A selection across two paragraphs gives their text joined.
    select(e, 5, 13);
    c.openFind(false);
    expect(c.store.getState()).toMatchObject({ open: true, replace: false, query: 'foxtwo', count: 0 });
    vi.advanceTimersByTime(OPEN_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ count: 0, current: -1, error: null });

    c.onQueryChange('f');
    c.onQueryChange('fo');
    c.onQueryChange('fox');
    vi.advanceTimersByTime(TYPE_WAIT_MS - 1);
    expect(c.store.getState().count).toBe(0);
    vi.advanceTimersByTime(1);
    expect(c.store.getState()).toMatchObject({ count: 3, current: 0 });
    expect(selected(e)).toBe('fox');

    c.onPrev();
    expect(c.store.getState().current).toBe(2);
    c.onNext();
    expect(c.store.getState().current).toBe(0);

    // Next while a typed search waits runs that search instead of stepping.
    c.onOptsChange({ caseSensitive: true, wholeWord: false, regex: true });
    c.onQueryChange('t\\w+');
    c.onNext();
    expect(c.store.getState()).toMatchObject({ count: 2, current: 0 });
    expect(selected(e)).toBe('two');

    c.onQueryChange('(');
    vi.advanceTimersByTime(TYPE_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ count: 0, current: -1 });
    expect(c.store.getState().error).toMatch(/^正则表达式无效：/);

    // Closing keeps the query, replacement, options and replace row.
    c.onToggleReplace();
    c.onReplacementChange('r');
    c.closeFind();
    expect(c.store.getState()).toMatchObject({ open: false, replace: true, query: '(', replacement: 'r', count: 0, error: null });
    expect(c.store.getState().opts.regex).toBe(true);
    // A selection inside one block opens with that text.
    select(e, 1, 4);
    c.openFind(true);
    expect(c.store.getState().query).toBe('one');
  });

  it('replaces literally, moves to the next match, and replaces all as one step with a notice', async () => {
    const { e, h } = await paneFor('a1 a2 a3\n\n| h |\n| - |\n| a4 |\n\na5');
    vi.useFakeTimers();
    const { c, notices } = controllerOn(h);
    c.openFind(true, 'a(\\d)');
    c.onOptsChange({ caseSensitive: false, wholeWord: false, regex: true });
    vi.advanceTimersByTime(TYPE_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ count: 5, current: 0 });
    c.onNext();
    c.onReplacementChange('$1');
    c.onReplace();
    expect(viewOf(e).state.doc.firstChild!.textContent).toBe('a1 $1 a3');
    expect(c.store.getState()).toMatchObject({ count: 4, current: 1 });
    expect(selected(e)).toBe('a3');

    // An empty replacement that empties a paragraph and a table cell.
    c.onQueryChange('a\\d');
    c.onReplacementChange('');
    vi.advanceTimersByTime(TYPE_WAIT_MS);
    const before = getMarkdown(e);
    c.onReplaceAll();
    expect(notices).toEqual(['已替换 4 处']);
    expect(c.store.getState()).toMatchObject({ count: 0, current: -1 });
    const after = getMarkdown(e);
    expect(after).not.toMatch(/a\d/);
    expect(viewOf(e).state.doc.firstChild!.textContent).toBe(' $1 ');
    expect(() => viewOf(e).state.doc.check()).not.toThrow();
    undoCommand(e);
    expect(getMarkdown(e)).toBe(before);
  });

  it('re-runs on the new target after a tab or mode switch, and a newer switch cancels the waiting one', async () => {
    const one = await paneFor('cat cat');
    const two = await paneFor('cat cat cat');
    vi.useFakeTimers();
    const { c, setTarget } = controllerOn(one.h);
    c.targetChanged('t1:doc');
    c.openFind(false, 'cat');
    vi.advanceTimersByTime(OPEN_WAIT_MS);
    expect(c.store.getState().count).toBe(2);
    setTarget(two.h);
    c.targetChanged('t2:doc');
    vi.advanceTimersByTime(SWITCH_WAIT_MS - 1);
    setTarget(null);
    c.targetChanged('t2:src');
    vi.advanceTimersByTime(SWITCH_WAIT_MS - 1);
    expect(c.store.getState().count).toBe(2);
    setTarget(two.h);
    c.targetChanged('t2:doc');
    vi.advanceTimersByTime(SWITCH_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ count: 3, current: 0 });
    // Nothing re-runs while the bar is closed.
    c.closeFind();
    setTarget(one.h);
    c.targetChanged('t1:doc');
    vi.advanceTimersByTime(SWITCH_WAIT_MS);
    expect(c.store.getState().count).toBe(0);
  });

  it('runs a regular expression within its budget: over it the message shows, the page never runs it, a newer search replaces a waiting one', async () => {
    const { e, h } = await paneFor('aaaa b\n\nab');
    vi.useFakeTimers();
    // Workers that answer only when told to, like one stuck in a pattern;
    // like the real one, each keeps the last text it was sent.
    class HeldWorker implements RegexWorker {
      posted: RegexRequest[] = [];
      held = '';
      terminated = false;
      onmessage: ((e: { data: unknown }) => void) | null = null;
      onerror: ((e: unknown) => void) | null = null;
      postMessage(m: RegexRequest) {
        this.posted.push(m);
        if (m.text !== null) this.held = m.text;
      }
      terminate() {
        this.terminated = true;
      }
      answer() {
        const { id, query, opts } = this.posted[this.posted.length - 1];
        const re = new RegExp(opts.wholeWord ? `\\b(?:${query})\\b` : query, opts.caseSensitive ? 'g' : 'gi');
        this.onmessage?.({ data: { id, ok: true, spans: runRegex(this.held, re) } });
      }
    }
    const workers: HeldWorker[] = [];
    const budget = new RegexBudget(() => {
      workers.push(new HeldWorker());
      return workers[workers.length - 1];
    }, 1000);
    let pageRuns = 0;
    const target = {
      ...h,
      findAll: (q: string, o: FindOptions) => {
        pageRuns++;
        return h.findAll(q, o);
      },
      searchText: () => flattenDocText(viewOf(e).state.doc).text,
    };
    const c = createFindController({
      target: () => target,
      selectedText: () => '',
      notice: () => {},
      checkRegex: (text, q, o) => budget.check(text, q, o),
    });
    c.openFind(false, 'aaaa');
    await vi.advanceTimersByTimeAsync(OPEN_WAIT_MS);
    // A plain search runs at once on the page, with no worker.
    expect(c.store.getState()).toMatchObject({ count: 1, current: 0 });
    expect([pageRuns, workers.length]).toEqual([1, 0]);

    c.onOptsChange({ caseSensitive: false, wholeWord: false, regex: true });
    c.onQueryChange('(a+)+$');
    await vi.advanceTimersByTimeAsync(TYPE_WAIT_MS);
    expect(workers[0].posted.map((r) => [r.text, r.query])).toEqual([['aaaa b\nab', '(a+)+$']]);
    c.onNext(); // nothing to step through while the check runs
    await vi.advanceTimersByTimeAsync(999);
    expect(c.store.getState()).toMatchObject({ count: 1, error: null });
    await vi.advanceTimersByTimeAsync(1);
    expect(c.store.getState()).toMatchObject({ count: 0, current: -1, error: REGEX_TOO_SLOW });
    expect(workers[0].terminated).toBe(true);
    expect(pageRuns).toBe(1);

    // Stepping after that checks again; a newer search cancels that check.
    c.onNext();
    expect(workers[1].posted).toHaveLength(1);
    c.onQueryChange('a+');
    await vi.advanceTimersByTimeAsync(TYPE_WAIT_MS);
    expect(workers[1].terminated).toBe(true);
    expect(workers[2].posted.map((r) => r.query)).toEqual(['a+']);
    workers[2].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(c.store.getState()).toMatchObject({ count: 2, current: 0, error: null });
    expect(selected(e)).toBe('aaaa');
    expect(pageRuns).toBe(2);
    // The verdict holds for this text: stepping needs no new check; an edit does.
    c.onNext();
    expect(selected(e)).toBe('a');
    expect(workers[2].posted).toHaveLength(1);
    viewOf(e).dispatch(viewOf(e).state.tr.insertText('a', 1));
    c.onReplacementChange('x');
    c.onReplaceAll();
    expect(workers[2].posted.map((r) => r.text)).toEqual(['aaaa b\nab', 'aaaaa b\nab']);
    expect(viewOf(e).state.doc.textContent).toBe('aaaaa bab');
    workers[2].answer();
    await vi.advanceTimersByTimeAsync(0);
    // (Matches the pane forgets on its edit report; this bare handle keeps them.)
    expect(viewOf(e).state.doc.textContent).not.toBe('aaaaa bab');
  });

  it('a search started from the field of the bar leaves the focus there, so typing on never lands on the match', async () => {
    const { e, h } = await paneFor('one fox\n\ntwo fox');
    vi.useFakeTimers();
    const bar = document.createElement('div');
    bar.className = 'findbar';
    bar.innerHTML = '<input class="find-input"><button>↓</button>';
    document.body.append(bar);
    const [field, button] = [bar.querySelector('input')!, bar.querySelector('button')!];
    const c = createFindController({ target: () => h, selectedText: () => '', notice: () => {}, holdFocus: holdFindFieldFocus });
    field.focus();
    field.value = 'fox';
    field.setSelectionRange(3, 3);
    c.onQueryChange('fox');
    vi.advanceTimersByTime(TYPE_WAIT_MS);
    expect(c.store.getState()).toMatchObject({ count: 2, current: 0 });
    expect(selected(e)).toBe('fox');
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([3, 3]);
    c.onNext(); // Enter in the field
    expect(c.store.getState().current).toBe(1);
    expect(document.activeElement).toBe(field);
    // From a button the step takes the focus to the document, as a click would.
    button.focus();
    c.onPrev();
    expect(document.activeElement?.closest('.ProseMirror')).not.toBeNull();
    bar.remove();
  });

  it('keeps nothing of a searched text once the tab changes or the bar closes', async () => {
    const { e, h } = await paneFor('alpha 12\n\nbeta 345');
    vi.useFakeTimers();
    // A worker that answers at once and holds the last text it was sent.
    const workers: { held: string | null; terminated: boolean }[] = [];
    const budget = new RegexBudget(() => {
      const w = {
        held: null as string | null,
        terminated: false,
        onmessage: null as ((e: { data: unknown }) => void) | null,
        onerror: null,
        postMessage(m: RegexRequest) {
          if (m.text !== null) w.held = m.text;
          const re = new RegExp(m.query, 'gi');
          queueMicrotask(() => w.onmessage?.({ data: { id: m.id, ok: true, spans: runRegex(w.held!, re) } }));
        },
        terminate() {
          w.terminated = true;
          w.held = null;
        },
      };
      workers.push(w);
      return w as unknown as RegexWorker;
    }, 1000);
    const target = { ...h, searchText: () => flattenDocText(viewOf(e).state.doc).text };
    const c = createFindController({
      target: () => target,
      selectedText: () => '',
      notice: () => {},
      checkRegex: (text, q, o) => budget.check(text, q, o),
      releaseSearched: () => budget.release(),
    });
    const held = () => workers.filter((w) => w.held !== null).map((w) => w.held);
    const searchDigits = async () => {
      c.onQueryChange('\\d+');
      await vi.advanceTimersByTimeAsync(TYPE_WAIT_MS);
      expect(c.store.getState()).toMatchObject({ count: 2, error: null });
      expect(held()).toEqual(['alpha 12\nbeta 345']);
    };
    c.targetChanged('tab-1:doc');
    c.openFind(false, '');
    c.onOptsChange({ caseSensitive: false, wholeWord: false, regex: true });
    await searchDigits();
    // The same target again keeps the text: a pattern more does not send it again.
    c.targetChanged('tab-1:doc');
    expect(held()).toHaveLength(1);

    // The active tab closed (or another came forward): the worker's copy goes.
    c.targetChanged('tab-2:doc');
    expect(held()).toEqual([]);
    await vi.advanceTimersByTimeAsync(SWITCH_WAIT_MS);
    expect(held()).toHaveLength(1);
    c.closeFind();
    expect(held()).toEqual([]);
    expect(workers.every((w, i) => w.terminated || i === workers.length - 1)).toBe(true);
  });
});
