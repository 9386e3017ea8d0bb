// The rows of a long list of fixed-height rows, drawn only in and near the
// visible part of the list's scroller (see rowWindow): a folder of 5,000
// entries shows with a few dozen rows in the page, and scrolling draws the
// blocks it comes near. Gaps of the rows' height stand for the blocks not
// drawn, so the list's height and the scroll bar are those of every row.
//
// Some blocks stay drawn wherever the list is scrolled:
// - a block holding an item `keepsBlock` names (an opened folder: what it
//   shows below its row has a height of its own and state of its own);
// - the block holding the focused row, so the keyboard focus is not lost
//   when the list is scrolled away from it;
// - the block holding the row being dragged, so the drag ends on its row
//   (and the tree learns of it) however far the list scrolled meanwhile.
import {
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { countRender } from '../common/renderProbe';
import { blockBounds } from './progressive';
import { blocksNear, marginFor, sameRange, UNLAID_VIEW_PX, WINDOW_BLOCK_ROWS, type BlockRange } from './rowWindow';
import { RowsViewContext } from './rowsView';

export interface WindowedRowsProps<T> {
  items: readonly T[];
  /** Every row's height in pixels, as the style sheet sets it. */
  rowHeight: number;
  renderRow(item: T, index: number): ReactNode;
  /** Items whose block stays drawn: their row has more below it. */
  keepsBlock?: (item: T) => boolean;
}

type Hold = 'focus' | 'drag';

interface BlockProps {
  items: readonly unknown[];
  from: number;
  to: number;
  rowHeight: number;
  renderRow(item: unknown, index: number): ReactNode;
  hold(what: Hold, from: number | null): void;
  place(from: number, el: HTMLElement | null): void;
}

const Block = memo(function Block({ items, from, to, rowHeight, renderRow, hold, place }: BlockProps) {
  countRender('RowsBlock');
  const rows: ReactNode[] = [];
  for (let i = from; i < to; i++) rows.push(renderRow(items[i], i));
  const style = { '--rows-height': `${(to - from) * rowHeight}px` } as CSSProperties;
  return (
    <div
      className="rows-block"
      style={style}
      ref={(el) => place(from, el)}
      onFocus={() => hold('focus', from)}
      onBlur={(e: FocusEvent<HTMLDivElement>) => {
        if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) hold('focus', null);
      }}
      onDragStart={() => hold('drag', from)}
      onDragEnd={() => hold('drag', null)}
    >
      {rows}
    </div>
  );
});

export function WindowedRows<T>({ items, rowHeight, renderRow, keepsBlock }: WindowedRowsProps<T>) {
  const view = useContext(RowsViewContext);
  const bounds = useMemo(() => blockBounds(items, 0, items.length, undefined, WINDOW_BLOCK_ROWS), [items]);
  // Blocks (by their first item) that stay drawn for the items they hold.
  const kept = useMemo(() => {
    const out = new Set<number>();
    if (keepsBlock)
      for (let b = 0; b + 1 < bounds.length; b++)
        for (let i = bounds[b]; i < bounds[b + 1]; i++)
          if (keepsBlock(items[i])) {
            out.add(bounds[b]);
            break;
          }
    return out;
  }, [items, bounds, keepsBlock]);
  const [held, setHeld] = useState<Record<Hold, number | null>>({ focus: null, drag: null });
  const hold = useCallback(
    (what: Hold, from: number | null) => setHeld((h) => (h[what] === from ? h : { ...h, [what]: from })),
    [],
  );
  const blockEls = useRef(new Map<number, HTMLElement>());
  const place = useCallback((from: number, el: HTMLElement | null) => {
    if (el) blockEls.current.set(from, el);
    else blockEls.current.delete(from);
  }, []);
  const list = useRef<HTMLDivElement | null>(null);

  // The blocks' heights: a drawn block as laid out (an opened folder in it
  // adds its rows), the others as their rows.
  const latest = useRef({ bounds, rowHeight });
  latest.current = { bounds, rowHeight };
  const rangeNow = useCallback((): BlockRange => {
    const { bounds, rowHeight } = latest.current;
    const heights: number[] = [];
    for (let b = 0; b + 1 < bounds.length; b++) {
      const own = (bounds[b + 1] - bounds[b]) * rowHeight;
      const el = blockEls.current.get(bounds[b]);
      heights.push(el ? Math.max(own, el.offsetHeight) : own);
    }
    const scroller = view?.scroller();
    const height = scroller?.clientHeight ?? 0;
    if (!scroller || !list.current || height <= 0) return blocksNear(heights, 0, UNLAID_VIEW_PX, 0);
    const top = list.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop;
    return blocksNear(heights, top, height, marginFor(height));
  }, [view]);
  const [range, setRange] = useState<BlockRange>(() =>
    blocksNear(
      bounds.slice(1).map((to, b) => (to - bounds[b]) * rowHeight),
      0,
      UNLAID_VIEW_PX,
      0,
    ),
  );
  const update = useCallback(() => {
    const next = rangeNow();
    setRange((r) => (sameRange(r, next) ? r : next));
  }, [rangeNow]);
  // Before the list is painted: its place in the scroller is known now.
  useLayoutEffect(update, [update, bounds, kept]);
  // A scroll or a change of size draws the blocks now come near before the
  // frame is painted, not a frame later.
  useEffect(
    () =>
      view?.subscribe(() => {
        const next = rangeNow();
        if (!sameRange(next, range)) flushSync(() => setRange((r) => (sameRange(r, next) ? r : next)));
      }),
    [view, rangeNow, range],
  );
  // A list that is its scroller's first content was laid out before the
  // scroller was known to it (an element's ref comes after its children's
  // layout effects): once mounted, its place is known.
  useEffect(update, [update]);

  countRender('WindowedRows');
  const out: ReactNode[] = [];
  let gapFrom = -1;
  let gapRows = 0;
  const closeGap = () => {
    if (gapRows > 0) out.push(<div key={`gap-${gapFrom}`} className="rows-gap" style={{ height: gapRows * rowHeight }} />);
    gapRows = 0;
  };
  for (let b = 0; b + 1 < bounds.length; b++) {
    const from = bounds[b];
    const to = bounds[b + 1];
    if ((b >= range.first && b < range.end) || kept.has(from) || held.focus === from || held.drag === from) {
      closeGap();
      out.push(
        <Block
          key={from}
          items={items}
          from={from}
          to={to}
          rowHeight={rowHeight}
          renderRow={renderRow as BlockProps['renderRow']}
          hold={hold}
          place={place}
        />,
      );
    } else {
      if (gapRows === 0) gapFrom = from;
      gapRows += to - from;
    }
  }
  closeGap();
  return (
    <div className="rows-window" ref={list}>
      {out}
    </div>
  );
}
