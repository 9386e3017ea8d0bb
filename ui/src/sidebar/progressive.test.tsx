// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '../testing/testRender';
import { blockBounds, LATER_ROWS_PER_FRAME, ROWS_PER_BLOCK, ROWS_PER_FRAME, sliceBounds } from './progressive';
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

describe('blockBounds', () => {
  const ones = (n: number) => Array.from({ length: n }, () => 1);
  it.each([
    ['an empty range', ones(10), 4, 4, [4]],
    ['fewer rows than a block', ones(10), 0, 10, [0, 10]],
    ['exactly a block', ones(ROWS_PER_BLOCK), 0, ROWS_PER_BLOCK, [0, ROWS_PER_BLOCK]],
    ['a block and one', ones(ROWS_PER_BLOCK + 1), 0, ROWS_PER_BLOCK + 1, [0, ROWS_PER_BLOCK, ROWS_PER_BLOCK + 1]],
    ['a range in the middle of the list counts from its own start', ones(500), 400, 500, [400, 464, 500]],
    ['groups of rows fill a block without passing it', [21, 21, 21, 21, 5], 0, 5, [0, 3, 5]],
    ['a group larger than a block gets a block of its own', [1, ROWS_PER_BLOCK + 3, 1], 0, 3, [0, 1, 2, 3]],
  ])('%s', (_, sizes, from, to, want) => {
    expect(blockBounds(sizes as number[], from as number, to as number, (n) => n)).toEqual(want);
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
        <ProgressiveRows rowHeight={20} items={items} renderRow={renderRow} />
      </ul>,
    );
    expect(rowsOf(r.container)).toHaveLength(ROWS_PER_FRAME);
    await frames(() => rowsOf(r.container).length === items.length);
    expect(rowsOf(r.container)).toEqual(items);
    expect([...renders.values()].every((n) => n === 1)).toBe(true);
    expect(renders.size).toBe(items.length);
  });

  it('puts the rows of each slice into blocks that take their rows\' height until laid out', async () => {
    const groups = [...Array.from({ length: 30 }, (_, i) => ({ name: `f${i}`, rows: 21 })), { name: 'last', rows: 3 }];
    const r = render(
      <div>
        <ProgressiveRows
          items={groups}
          sizeOf={(g) => g.rows}
          rowHeight={22}
          renderRow={(g) => <section key={g.name}>{g.name}</section>}
        />
      </div>,
    );
    await frames(() => r.container.querySelectorAll('section').length === groups.length);
    const blocks = [...r.container.querySelectorAll('.rows-block')].map((b) => ({
      names: [...b.querySelectorAll('section')].map((e) => e.textContent).join(' '),
      height: (b as HTMLElement).style.getPropertyValue('--rows-height'),
    }));
    // 30 groups of 21 rows: the first slice (400 rows) takes 19 of them, in
    // blocks of three groups (63 rows); the rest come in the second slice.
    expect(blocks.map((b) => b.height)).toEqual([
      ...Array.from({ length: 6 }, () => `${63 * 22}px`),
      `${21 * 22}px`,
      ...Array.from({ length: 3 }, () => `${63 * 22}px`),
      `${(2 * 21 + 3) * 22}px`,
    ]);
    expect(blocks[0].names).toBe('f0 f1 f2');
    expect(blocks[6].names).toBe('f18');
    expect(blocks[7].names).toBe('f19 f20 f21');
    expect(blocks[10].names).toBe('f28 f29 last');
  });

  it('renders every shown row again when what the rows show changes, and starts over for a new list', async () => {
    const first = setup(items);
    const r = render(
      <ul>
        <ProgressiveRows rowHeight={20} items={items} renderRow={first.renderRow} />
      </ul>,
    );
    await frames(() => rowsOf(r.container).length === items.length);
    const marked = setup(items, '*');
    r.rerender(
      <ul>
        <ProgressiveRows rowHeight={20} items={items} renderRow={marked.renderRow} />
      </ul>,
    );
    expect(rowsOf(r.container)).toEqual(items.map((x) => x + '*'));
    expect(marked.renders.size).toBe(items.length);

    const other = items.slice(0, 900).reverse();
    const next = setup(other);
    r.rerender(
      <ul>
        <ProgressiveRows rowHeight={20} items={other} renderRow={next.renderRow} />
      </ul>,
    );
    expect(rowsOf(r.container)).toEqual(other.slice(0, ROWS_PER_FRAME));
    await frames(() => rowsOf(r.container).length === other.length);
    expect(rowsOf(r.container)).toEqual(other);
    expect([...next.renders.values()].every((n) => n === 1)).toBe(true);
  });
});
