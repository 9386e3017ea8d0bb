// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createTab, tabsReducer } from '../editor/tabs';
import { createStore } from '../shell/store';
import { render, cleanup } from '../testing/testRender';
import { PENDING_RECOUNT_MS, pendingImageCount, usePendingImages } from './pendingCount';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('images still to upload', () => {
  it.each([
    ['empty text', '', false, 0],
    ['no images', '# title\n\ntext [a link](a.png)\n', false, 0],
    ['local, remote and blob', '![a](a.png) ![b](https://x.org/b.png) ![c](blob:abc) ![d](HTTP://x.org/d.png)', false, 1],
    ['the same local image twice counts once', '![a](a.png)\n\n![again](a.png "title")\n', false, 1],
    ['inline data and a relative path', '![a](data:image/png;base64,AAAA) ![b](../img/b.png)', false, 2],
    ['a title in quotes', '![a](pics/a.png "a title")', false, 1],
    ['a sized image tag', '<img src="sized.png" alt="" width="300">\n\n<img src="https://x.org/r.png" width="3">', false, 1],
    ['source mode counts nothing', '![a](a.png)', true, 0],
    ['a non-image data address', '![a](data:text/html,hi)', false, 0],
  ])('%s', (_name, md, source, want) => {
    expect(pendingImageCount(md, source)).toBe(want);
  });

  it('the count follows the text once typing rests, and another tab at once', async () => {
    vi.useFakeTimers();
    const a = createTab({ content: '![a](a.png)' });
    const b = createTab({ content: '![b](b.png) ![c](c.png)' });
    const tabs = createStore(tabsReducer, { tabs: [a, b], activeId: a.id });
    const seen: number[] = [];
    function Probe() {
      seen.push(usePendingImages(tabs, false));
      return null;
    }
    render(<Probe />);
    await act(async () => vi.advanceTimersByTime(0));
    expect(seen.at(-1)).toBe(1);
    act(() => tabs.dispatch({ type: 'updateContent', id: a.id, content: '![a](a.png) ![x](x.png)' }));
    act(() => tabs.dispatch({ type: 'updateContent', id: a.id, content: '![a](a.png) ![x](x.png) ![y](y.png)' }));
    expect(seen.at(-1)).toBe(1);
    await act(async () => vi.advanceTimersByTime(PENDING_RECOUNT_MS));
    expect(seen.at(-1)).toBe(3);
    act(() => tabs.dispatch({ type: 'activate', id: b.id }));
    await act(async () => vi.advanceTimersByTime(0));
    expect(seen.at(-1)).toBe(2);
    // Typing that does not change the count renders nothing.
    const renders = seen.length;
    act(() => tabs.dispatch({ type: 'updateContent', id: b.id, content: '![b](b.png) ![c](c.png) more' }));
    await act(async () => vi.advanceTimersByTime(PENDING_RECOUNT_MS));
    expect(seen.length).toBe(renders);
  });
});
