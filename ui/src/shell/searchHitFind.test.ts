// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTab, tabsReducer, type TabsState } from '../editor/tabs';
import { createSearchHitFind, SEARCH_HIT_FIND_DELAY_MS } from './searchHitFind';
import { createStore } from '../common/store';

// A window with one open document, the find bar's openings recorded, and
// documents that open after a tick (or not at all, for missing paths).
function windowWith() {
  const other = createTab({ path: '/w/other.md', title: 'other.md', content: '' });
  const tabs = createStore(tabsReducer, { tabs: [other], activeId: other.id } as TabsState);
  const opened: [boolean, string][] = [];
  const hits = createSearchHitFind({
    tabs,
    openDocument: async (path) => {
      await Promise.resolve();
      if (path.includes('missing')) return;
      const open = tabs.getState().tabs.find((t) => t.path === path);
      if (open) tabs.dispatch({ type: 'activate', id: open.id });
      else tabs.dispatch({ type: 'open', tab: createTab({ path, title: path.split('/').pop(), content: '' }) });
    },
    openFind: (withReplace, preset) => void opened.push([withReplace, preset]),
  });
  return { tabs, other, hits, opened };
}

describe('a workspace search hit opens the find bar with its query', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('350 ms after the hit tab became active, without replace, with the query', async () => {
    const w = windowWith();
    w.hits.openSearchHit('/w/b.md', 'needle');
    await vi.advanceTimersByTimeAsync(0);
    expect(w.tabs.getState().tabs.map((t) => t.path)).toEqual(['/w/other.md', '/w/b.md']);
    await vi.advanceTimersByTimeAsync(SEARCH_HIT_FIND_DELAY_MS - 1);
    expect(w.opened).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.opened).toEqual([[false, 'needle']]);
    // The query was taken: the next change of the active tab opens nothing.
    w.tabs.dispatch({ type: 'activate', id: w.other.id });
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.opened).toEqual([[false, 'needle']]);
  });

  it('a second change of the active tab within the 350 ms cancels the opening', async () => {
    const w = windowWith();
    w.hits.openSearchHit('/w/b.md', 'needle');
    await vi.advanceTimersByTimeAsync(200);
    w.tabs.dispatch({ type: 'activate', id: w.other.id });
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.opened).toEqual([]);
  });

  it('a hit in the document that is active already opens the find bar too', async () => {
    const w = windowWith();
    w.hits.openSearchHit('/w/other.md', 'q');
    await vi.advanceTimersByTimeAsync(SEARCH_HIT_FIND_DELAY_MS);
    expect(w.opened).toEqual([[false, 'q']]);
  });

  it('a hit whose document did not open is dropped, not taken by the next active tab', async () => {
    const w = windowWith();
    w.hits.openSearchHit('/w/missing.md', 'q');
    await vi.advanceTimersByTimeAsync(0);
    w.tabs.dispatch({ type: 'open', tab: createTab({ path: '/w/x.md', title: 'x.md', content: '' }) });
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.opened).toEqual([]);
  });

  it('after dispose nothing opens', async () => {
    const w = windowWith();
    w.hits.openSearchHit('/w/b.md', 'needle');
    await vi.advanceTimersByTimeAsync(0);
    w.hits.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.opened).toEqual([]);
  });
});
