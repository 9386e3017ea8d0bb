// The rows of a long list, shown a slice per frame. Each slice is its own
// memoised part, so a frame that adds a slice renders only that slice's rows:
// the rows already shown are left as they are. The rows render again only
// when the list or `renderRow` changes (give a `renderRow` that changes only
// when what the rows show changes).
import { memo, type ReactNode } from 'react';
import { countRender } from '../common/renderProbe';
import { useProgressiveSlices } from './progressive';

export interface ProgressiveRowsProps<T> {
  items: readonly T[];
  /** How many rows an item takes (an item may be a group of rows). */
  sizeOf?: (item: T) => number;
  renderRow(item: T, index: number): ReactNode;
}

interface SliceProps {
  items: readonly unknown[];
  from: number;
  to: number;
  renderRow(item: unknown, index: number): ReactNode;
}

const Slice = memo(function Slice({ items, from, to, renderRow }: SliceProps) {
  countRender('ProgressiveSlice');
  const out: ReactNode[] = [];
  for (let i = from; i < to; i++) out.push(renderRow(items[i], i));
  return <>{out}</>;
});

export function ProgressiveRows<T>({ items, sizeOf, renderRow }: ProgressiveRowsProps<T>) {
  const { bounds, shown } = useProgressiveSlices(items, sizeOf);
  const slices: ReactNode[] = [];
  for (let k = 0; k < shown; k++) {
    slices.push(
      <Slice
        key={bounds[k]}
        items={items}
        from={bounds[k]}
        to={bounds[k + 1]}
        renderRow={renderRow as SliceProps['renderRow']}
      />,
    );
  }
  return <>{slices}</>;
}
