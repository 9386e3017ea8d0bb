// @vitest-environment jsdom
// The find bar over real panes in a real editor area: a search run before the
// active pane held its whole document (no editor yet, or a long document still
// taking its chunks) runs again once it does; a pane that finishes loading
// behind another tab does not search again over the tab the user is on.
import { act, useRef } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { createStore, useStoreSelector } from '../../common/store';
import { createTab, tabsReducer, type Tab, type TabsState } from '../../editor/tabs';
import { EditorArea, useEditorArea, type EditorAreaApi } from '../../editor/pane/editorArea';
import { registerFindEngine } from '../../editor/pane/findEngine';
import { findMatches, flattenDocText } from '../../editor/pane/findText';
import { viewOf } from '../../editor/wysiwyg/editorSetup';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';
import { cleanup, render, settle } from '../../testing/testRender';
import { createSearchHitFind } from '../searchHitFind';
import { OPEN_WAIT_MS, SWITCH_WAIT_MS, type FindController } from './findController';
import { useFind } from './useFind';

beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  registerFindEngine({ flattenDocText, findMatches });
});
afterEach(cleanup);

// A document long enough to load in chunks; `needle` stands in its first
// section when `early` and always at the very end.
const LAST_WORDS = `${'words '.repeat(700)}needle`;
const longDoc = (early = false) =>
  `# Long\n\n${early ? 'the needle up front\n\n' : ''}${Array.from({ length: 40 }, (_, i) => `## Section ${i}\n\n${'words '.repeat(700)}${i}\n`).join('\n')}\n${LAST_WORDS}\n`;

interface Window {
  find: FindController;
  area: EditorAreaApi;
  /** The tabs whose pane the editor area reported as loaded while active. */
  loaded: string[];
}

// The window's wiring of find and the editor area, as the app has it.
function FindWindow({ tabs, into }: { tabs: ReturnType<typeof tabsOf>; into: Partial<Window> }) {
  const state = useStoreSelector(tabs, (s) => s);
  const findRef = useRef<FindController | null>(null);
  const loaded = (into.loaded ??= []);
  const area = useEditorArea(state, tabs.dispatch, {
    latestState: tabs.getState,
    onActiveLoaded: (id) => {
      loaded.push(id);
      findRef.current?.targetLoaded();
    },
  });
  const areaRef = useRef(area);
  areaRef.current = area;
  const [find] = useFind(
    { activeHandle: () => areaRef.current.activeHandle(), sourceTarget: () => null, sourceMode: () => false, notice: () => {} },
    state.activeId,
    false,
  );
  findRef.current = find;
  into.find = find;
  into.area = area;
  return <EditorArea state={state} area={area} />;
}

const tabsOf = (tabs: Tab[]) => createStore(tabsReducer, { tabs, activeId: tabs[0]?.id ?? null } as TabsState);

function mount(tabs: ReturnType<typeof tabsOf>): Window {
  const into: Partial<Window> = {};
  render(<FindWindow tabs={tabs} into={into} />);
  return into as Window;
}

const sleep = (ms: number) => act(() => new Promise<void>((done) => setTimeout(done, ms)));

/** Waits (without a time limit of its own: the test's budget is the limit) until `ok` holds. */
async function until(ok: () => boolean) {
  while (!ok()) await sleep(20);
}

const lastBlock = (w: Window, id: string) => {
  const editor = w.area.handleOf(id)?.editor;
  return editor ? viewOf(editor).state.doc.lastChild?.textContent ?? '' : '';
};

describe('find searches again once the active pane holds its whole document', () => {
  it.each([
    ['before the editor exists', false],
    ['once the first chunk shows', true],
  ])('a bar opened %s ends with the match at the end', { timeout: HEAVY_TEST_BUDGET_MS }, async (_name, afterFirstChunk) => {
    const tab = createTab({ path: '/w/long.md', title: 'long.md', content: longDoc() });
    const w = mount(tabsOf([tab]));
    if (afterFirstChunk) await until(() => w.area.handleOf(tab.id) !== null);
    else expect(w.area.handleOf(tab.id)).toBeNull();
    act(() => w.find.openFind(false, 'needle'));
    await until(() => w.loaded.includes(tab.id));
    expect(lastBlock(w, tab.id)).toBe(LAST_WORDS);
    // The search again waits SWITCH_WAIT_MS, as after a change of tab.
    await sleep(SWITCH_WAIT_MS + OPEN_WAIT_MS);
    expect(w.find.store.getState()).toMatchObject({ open: true, query: 'needle', count: 1, current: 0 });
  });

  it('a search hit in a long document ends with the bar showing all its matches', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const other = createTab({ path: '/w/other.md', title: 'other.md', content: 'nothing here\n' });
    const tabs = tabsOf([other]);
    const w = mount(tabs);
    const hits = createSearchHitFind({
      tabs,
      openDocument: async (path) =>
        act(() => tabs.dispatch({ type: 'open', tab: createTab({ path, title: 'long.md', content: longDoc(true) }) })),
      openFind: (withReplace, preset) => act(() => w.find.openFind(withReplace, preset)),
    });
    hits.openSearchHit('/w/long.md', 'needle');
    await until(() => tabs.getState().tabs.length === 2);
    const id = tabs.getState().activeId!;
    await until(() => w.loaded.includes(id) && w.find.store.getState().open);
    await sleep(SWITCH_WAIT_MS + OPEN_WAIT_MS);
    expect(w.find.store.getState()).toMatchObject({ open: true, query: 'needle', count: 2 });
    hits.dispose();
  });

  it('a pane that finishes loading behind another tab leaves the search on that tab alone', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const long = createTab({ path: '/w/long.md', title: 'long.md', content: longDoc() });
    const short = createTab({ path: '/w/short.md', title: 'short.md', content: 'needle one, needle two, needle three\n' });
    const tabs = tabsOf([long, short]);
    const w = mount(tabs);
    // The long document's pane was made and loads on, hidden, once the short one is active.
    act(() => tabs.dispatch({ type: 'activate', id: short.id }));
    act(() => w.find.openFind(false, 'needle'));
    await until(() => w.loaded.includes(short.id));
    await sleep(SWITCH_WAIT_MS + OPEN_WAIT_MS);
    expect(w.find.store.getState()).toMatchObject({ count: 3, current: 0 });
    act(() => w.find.onNext());
    act(() => w.find.onNext());
    expect(w.find.store.getState()).toMatchObject({ count: 3, current: 2 });
    // Its pane says it holds all of it in the same task that takes its progress bar away.
    const longPane = () => document.querySelector(`[data-tab-id="${long.id}"]`)!;
    await until(() => lastBlock(w, long.id) === LAST_WORDS && !longPane().querySelector('.pane-progress'));
    await sleep(SWITCH_WAIT_MS + OPEN_WAIT_MS);
    await settle();
    expect(w.loaded).toEqual([short.id]);
    expect(w.find.store.getState()).toMatchObject({ count: 3, current: 2 });
  });
});
