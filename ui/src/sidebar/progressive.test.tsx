// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '../testing/testRender';
import { LATER_ROWS_PER_FRAME, ROWS_PER_FRAME, sliceBounds } from './progressive';
import { ProgressiveRows } from './ProgressiveRows';

afterEach(cleanup);

describe('sliceBounds', () => {
  const ones = (n: number) => Array.from({ length: n }, () => 1);
  it.each([
    ['an empty list', [], [0]],
    ['fewer rows than a frame', ones(3), [0, 3]],
    ['exactly a frame', ones(ROWS_PER_FRAME), [0, ROWS_PER_FRAME]],
    ['a frame and one', ones(ROWS_PER_FRAME + 1), [0, ROWS_PER_FRAME, ROWS_PER_FRAME + 1]],
    ['an item larger than its slice may be gets a slice of its own', [1, LATER_ROWS_PER_FRAME + 5, 1], [0, 1, 2, 3]],
    ['an item larger than the first slice goes into the second', [1, 4 * ROWS_PER_FRAME + 5, 1], [0, 1, 3]],
    ['groups of rows fill a frame without passing it', [150, 150, 150, 150], [0, 2, 4]],
    ['a folder of 5,000 entries comes in two slices', ones(5002), [0, 400, 5002]],
    ['later slices are large but capped', ones(13201), [0, 400, 6800, 13200, 13201]],
    ['the cap holds for groups of rows too', Array.from({ length: 150 }, () => 100), [0, 4, 68, 132, 150]],
  ])('%s', (_, sizes, want) => {
    expect(sliceBounds(sizes as number[], (n) => n)).toEqual(want);
  });
});

const frames = async (done: () => boolean) => {
  for (let i = 0; i < 200 && !done(); i++) await act(() => new Promise((r) => setTimeout(r, 20)));
};

describe('ProgressiveRows', () => {
  const items = Array.from({ length: 1000 }, (_, i) => `row-${i}`);
  const rowsOf = (root: HTMLElement) => [...root.querySelectorAll('li')].map((e) => e.textContent);

  function setup(list: readonly string[], mark = '') {
    const renders = new Map<string, number>();
    const renderRow = (item: string) => {
      renders.set(item, (renders.get(item) ?? 0) + 1);
      return <li key={item}>{item + mark}</li>;
    };
    return { renders, renderRow };
  }

  it('adds a slice per frame and renders each row once, however many slices follow', async () => {
    const { renders, renderRow } = setup(items);
    const r = render(
      <ul>
        <ProgressiveRows items={items} renderRow={renderRow} />
      </ul>,
    );
    expect(rowsOf(r.container)).toHaveLength(ROWS_PER_FRAME);
    await frames(() => rowsOf(r.container).length === items.length);
    expect(rowsOf(r.container)).toEqual(items);
    expect([...renders.values()].every((n) => n === 1)).toBe(true);
    expect(renders.size).toBe(items.length);
  });

  it('renders every shown row again when what the rows show changes, and starts over for a new list', async () => {
    const first = setup(items);
    const r = render(
      <ul>
        <ProgressiveRows items={items} renderRow={first.renderRow} />
      </ul>,
    );
    await frames(() => rowsOf(r.container).length === items.length);
    const marked = setup(items, '*');
    r.rerender(
      <ul>
        <ProgressiveRows items={items} renderRow={marked.renderRow} />
      </ul>,
    );
    expect(rowsOf(r.container)).toEqual(items.map((x) => x + '*'));
    expect(marked.renders.size).toBe(items.length);

    const other = items.slice(0, 900).reverse();
    const next = setup(other);
    r.rerender(
      <ul>
        <ProgressiveRows items={other} renderRow={next.renderRow} />
      </ul>,
    );
    expect(rowsOf(r.container)).toEqual(other.slice(0, ROWS_PER_FRAME));
    await frames(() => rowsOf(r.container).length === other.length);
    expect(rowsOf(r.container)).toEqual(other);
    expect([...next.renders.values()].every((n) => n === 1)).toBe(true);
  });
});
