import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_COUNTS, type TextCounts } from '../editor/blockCounts';
import { createTab, tabsReducer, type TabsAction, type TabsState } from '../editor/tabs';
import { createStore, createValueStore } from '../common/store';
import { COUNT_IN_SLICES_FROM, trackTextCounts } from './useTextCounts';
import { countChars, countLines, countWords } from '../editor/tabs';

describe('the status bar counts follow the active tab', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setUp() {
    const a = createTab({ id: 'a', content: 'one two' });
    const b = createTab({ id: 'b', content: '中文\n\nthree' });
    const tabs = createStore<TabsState, TabsAction>(tabsReducer, { tabs: [a, b], activeId: 'a' });
    const out = createValueStore<TextCounts>(NO_COUNTS);
    const published: TextCounts[] = [];
    out.subscribe(() => published.push(out.getState()));
    const stop = trackTextCounts(tabs, out);
    return { tabs, out, published, stop };
  }

  it('counts in a task of its own, once per change of the text or of the active tab', () => {
    const { tabs, published, stop } = setUp();
    expect(published).toEqual([]); // nothing while the caller runs
    vi.runAllTimers();
    expect(published).toEqual([{ words: 2, chars: 7, lines: 1 }]);

    // An edit the editor holds changes no text: nothing is counted.
    tabs.dispatch({ type: 'editPending', id: 'a', pending: true });
    vi.runAllTimers();
    expect(published).toHaveLength(1);

    // Several reports before the task runs are counted once, with the last text.
    tabs.dispatch({ type: 'updateContent', id: 'a', content: 'one two three' });
    tabs.dispatch({ type: 'updateContent', id: 'a', content: 'one two three four' });
    vi.runAllTimers();
    expect(published.slice(1)).toEqual([{ words: 4, chars: 18, lines: 1 }]);

    tabs.dispatch({ type: 'activate', id: 'b' });
    vi.runAllTimers();
    expect(published.at(-1)).toEqual({ words: 3, chars: 9, lines: 3 });

    tabs.dispatch({ type: 'close', id: 'a' });
    tabs.dispatch({ type: 'close', id: 'b' });
    vi.runAllTimers();
    expect(published.at(-1)).toEqual(NO_COUNTS);
    stop();
  });

  it('an edit the editor holds is counted from the counts it hands over at a pause', () => {
    const { tabs, published, stop } = setUp();
    const pending = createValueStore(0);
    const stopImages = trackTextCounts(tabs, createValueStore<TextCounts>(NO_COUNTS), pending);
    vi.runAllTimers();
    tabs.dispatch({ type: 'editPending', id: 'a', pending: true });
    tabs.dispatch({ type: 'editCounts', id: 'a', delta: { words: 3, chars: 17, lines: 2, images: { '/tmp/a.png': 1 } } });
    vi.runAllTimers();
    expect(published.at(-1)).toEqual({ words: 5, chars: 24, lines: 3 });
    expect(pending.getState()).toBe(1);
    // The text arrives: counted itself, it gives the same counts.
    tabs.dispatch({ type: 'updateContent', id: 'a', content: 'one two\n\n![](/tmp/a.png)' });
    vi.runAllTimers();
    expect(published.at(-1)).toEqual({ words: 5, chars: 24, lines: 3 });
    expect(pending.getState()).toBe(1);
    stopImages();
    stop();
  });

  it('stops following once stopped', () => {
    const { tabs, published, stop } = setUp();
    stop();
    tabs.dispatch({ type: 'updateContent', id: 'a', content: 'x' });
    vi.runAllTimers();
    expect(published).toEqual([]);
  });

  it('a large text is counted in slices, and an edit made meanwhile is counted too', async () => {
    const big = Array.from({ length: (COUNT_IN_SLICES_FROM / 10) | 0 }, (_, i) => `word ${i} 中文`).join('\n\n');
    expect(big.length).toBeGreaterThan(COUNT_IN_SLICES_FROM);
    const tabs = createStore<TabsState, TabsAction>(tabsReducer, {
      tabs: [createTab({ id: 'a', content: 'one' }), createTab({ id: 'big', content: big })],
      activeId: 'a',
    });
    const out = createValueStore<TextCounts>(NO_COUNTS);
    const published: TextCounts[] = [];
    out.subscribe(() => published.push(out.getState()));
    const stop = trackTextCounts(tabs, out);
    vi.advanceTimersByTime(150);
    expect(published).toEqual([{ words: 1, chars: 3, lines: 1 }]);
    // Until its first count is in, the large tab shows none, not the other tab's.
    tabs.dispatch({ type: 'activate', id: 'big' });
    vi.advanceTimersByTime(150);
    expect(published.at(-1)).toEqual(NO_COUNTS);
    const edited = big + '\n\nthe end';
    tabs.dispatch({ type: 'updateContent', id: 'big', content: edited });
    await vi.runAllTimersAsync();
    const whole = (t: string) => ({ words: countWords(t), chars: countChars(t), lines: countLines(t) });
    expect(published.at(-1)).toEqual(whole(edited));
    expect(published).not.toContainEqual(whole(big));
    stop();
  });
});
