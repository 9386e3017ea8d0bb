// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createTab, tabsReducer, type TabsAction, type TabsState } from '../editor/tabs';
import { NO_COUNTS, type TextCounts } from '../editor/blockCounts';
import { createStore, createValueStore } from '../common/store';
import { trackTextCounts } from '../shell/useTextCounts';
import { pendingImagesShown } from './pendingCount';

afterEach(() => {
  vi.useRealTimers();
});

// The count the status bar's counter holds for a window whose only tab holds
// the text (no tab at all for null), starting from none as the window does.
function countedPending(markdown: string | null): number {
  vi.useFakeTimers();
  const open = markdown === null ? [] : [createTab({ content: markdown })];
  const tabs = createStore<TabsState, TabsAction>(tabsReducer, { tabs: open, activeId: open[0]?.id ?? null });
  const pending = createValueStore(0);
  const stop = trackTextCounts(tabs, createValueStore<TextCounts>(NO_COUNTS), pending);
  vi.runAllTimers();
  stop();
  vi.useRealTimers();
  return pending.getState();
}

describe('images still to upload', () => {
  const mixed = [
    '![a](a.png) ![b](https://x/b.png) ![a again](a.png "t")',
    '![d](data:image/png;base64,AAAA) ![blob](blob:x) <img src="c.png" width="10">',
    '![e](sub/e.png "title")',
  ].join('\n');
  it.each([
    ['empty text', '', false, 0],
    ['no text', null, false, 0],
    ['no images', '# title\n\ntext [a link](a.png)\n', false, 0],
    ['local, remote and blob', '![a](a.png) ![b](https://x.org/b.png) ![c](blob:abc) ![d](HTTP://x.org/d.png)', false, 1],
    ['the same local image twice counts once', '![a](a.png)\n\n![again](a.png "title")\n', false, 1],
    ['inline data and a relative path', '![a](data:image/png;base64,AAAA) ![b](../img/b.png)', false, 2],
    ['a title in quotes', '![a](pics/a.png "a title")', false, 1],
    ['a sized image tag', '<img src="sized.png" alt="" width="300">\n\n<img src="https://x.org/r.png" width="3">', false, 1],
    ['a sized image tag in capitals', "<IMG SRC='sized.png'>", false, 1],
    ['local, remote, inline and sized images on several lines', mixed, false, 4],
    ['source mode counts nothing', '![a](a.png)', true, 0],
    ['source mode counts nothing, mixed', mixed, true, 0],
    ['a non-image data address', '![a](data:text/html,hi)', false, 0],
  ])('%s', (_name, md, source, want) => {
    expect(pendingImagesShown(countedPending(md), source)).toBe(want);
  });

  it('the count follows the active tab, and an unchanged count tells nobody', () => {
    vi.useFakeTimers();
    const a = createTab({ content: '![a](a.png)' });
    const b = createTab({ content: '![b](b.png)\n\n![c](c.png)' });
    const tabs = createStore<TabsState, TabsAction>(tabsReducer, { tabs: [a, b], activeId: a.id });
    const pending = createValueStore(0);
    const seen: number[] = [];
    pending.subscribe(() => seen.push(pending.getState()));
    const stop = trackTextCounts(tabs, createValueStore<TextCounts>(NO_COUNTS), pending);
    vi.runAllTimers();
    expect(seen).toEqual([1]);
    tabs.dispatch({ type: 'updateContent', id: a.id, content: '![a](a.png) ![x](x.png)' });
    tabs.dispatch({ type: 'updateContent', id: a.id, content: '![a](a.png) ![x](x.png)\n\n![y](y.png)' });
    vi.runAllTimers();
    expect(seen).toEqual([1, 3]);
    tabs.dispatch({ type: 'activate', id: b.id });
    vi.runAllTimers();
    expect(seen).toEqual([1, 3, 2]);
    // Typing that does not change the count tells nobody.
    tabs.dispatch({ type: 'updateContent', id: b.id, content: '![b](b.png)\n\n![c](c.png) more' });
    vi.runAllTimers();
    expect(seen).toEqual([1, 3, 2]);
    // Back in the first tab, its count is kept from before.
    tabs.dispatch({ type: 'activate', id: a.id });
    vi.runAllTimers();
    expect(seen).toEqual([1, 3, 2, 3]);
    tabs.dispatch({ type: 'close', id: a.id });
    tabs.dispatch({ type: 'close', id: b.id });
    vi.runAllTimers();
    expect(seen.at(-1)).toBe(0);
    stop();
  });
});
