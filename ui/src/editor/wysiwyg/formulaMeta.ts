// The mark on a transaction that made a formula to be typed at once: the
// formula's view opens its source field when the editor shows it.
import { PluginKey, type Transaction } from '@milkdown/kit/prose/state';

export const openFormulaKey = new PluginKey<number>('openFormulaField');

/** Marks the transaction: the formula at `pos` opens its field once the view shows it. */
export function openFormulaAfter(tr: Transaction, pos: number): Transaction {
  return tr.setMeta(openFormulaKey, pos);
}
