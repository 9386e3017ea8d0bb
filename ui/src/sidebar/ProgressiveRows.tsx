// The rows of a long list, shown a slice per frame. Each slice is its own
// memoised part, so a frame that adds a slice renders only that slice's rows:
// the rows already shown are left as they are. The rows render again only
// when the list or `renderRow` changes (give a `renderRow` that changes only
// when what the rows show changes).
//
// Within a slice the rows lie in blocks of up to ROWS_PER_BLOCK rows
// (`.rows-block`): the page skips the layout and painting of a block far from
// the visible part of the list and takes its height as `rowHeight` times its
// rows until it has laid it out once, so a list of thousands of rows costs
// about what its visible rows cost.
import { memo, type CSSProperties, type ReactNode } from 'react';
import { countRender } from '../common/renderProbe';
import { blockBounds, useProgressiveSlices } from './progressive';

export interface ProgressiveRowsProps<T> {
  items: readonly T[];
  /** How many rows an item takes (an item may be a group of rows). */
  sizeOf?: (item: T) => number;
  /** The height in pixels a row usually has: a block not laid out yet takes its rows times this. */
  rowHeight: number;
  renderRow(item: T, index: number): ReactNode;
}

interface SliceProps {
  items: readonly unknown[];
  from: number;
  to: number;
  sizeOf?: (item: unknown) => number;
  rowHeight: number;
  renderRow(item: unknown, index: number): ReactNode;
}

const Slice = memo(function Slice({ items, from, to, sizeOf, rowHeight, renderRow }: SliceProps) {
  countRender('ProgressiveSlice');
  const bounds = blockBounds(items, from, to, sizeOf);
  const blocks: ReactNode[] = [];
  for (let b = 0; b + 1 < bounds.length; b++) {
    const rows: ReactNode[] = [];
    let count = 0;
    for (let i = bounds[b]; i < bounds[b + 1]; i++) {
      rows.push(renderRow(items[i], i));
      count += sizeOf ? sizeOf(items[i]) : 1;
    }
    const style = { '--rows-height': `${count * rowHeight}px` } as CSSProperties;
    blocks.push(
      <div key={bounds[b]} className="rows-block" style={style}>
        {rows}
      </div>,
    );
  }
  return <>{blocks}</>;
});

export function ProgressiveRows<T>({ items, sizeOf, rowHeight, renderRow }: ProgressiveRowsProps<T>) {
  const { bounds, shown } = useProgressiveSlices(items, sizeOf);
  const slices: ReactNode[] = [];
  for (let k = 0; k < shown; k++) {
    slices.push(
      <Slice
        key={bounds[k]}
        items={items}
        from={bounds[k]}
        to={bounds[k + 1]}
        sizeOf={sizeOf as SliceProps['sizeOf']}
        rowHeight={rowHeight}
        renderRow={renderRow as SliceProps['renderRow']}
      />,
    );
  }
  return <>{slices}</>;
}
