// The matching engine of find and replace is provided by the find module,
// which registers it here; the pane's handle runs its operations on it.
import type { Node as PMNode } from '@milkdown/kit/prose/model';

export interface FindOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export interface FindMatch {
  start?: number;
  end?: number;
  from: number;
  to: number;
}

/** The visible text of a document, with the way back to its positions. */
export interface FlatDoc {
  text: string;
  /** The document position of the unit at `offset`; -1 for an inserted "\n". */
  positionAt: (offset: number) => number;
  /** The document range [from, to) of the units [start, end); null when a separator lies among them. */
  rangeOf: (start: number, end: number) => { from: number; to: number } | null;
  /** The text lowered with `lowerSameLength`, when it is kept. */
  lower?: () => string;
}

export interface FindEngine {
  flattenDocText: (doc: PMNode) => FlatDoc;
  findMatches: (flat: FlatDoc, query: string, opts: FindOptions) => FindMatch[];
}

let engine: FindEngine | null = null;

export function registerFindEngine(e: FindEngine): void {
  engine = e;
}

export function findEngine(): FindEngine | null {
  return engine;
}

/** The field of the find bar, while it holds the keyboard; the window hands the keyboard back to it after every search. */
export function findFieldWithKeyboard(): HTMLInputElement | null {
  const el = typeof document === 'undefined' ? null : document.activeElement;
  return el instanceof HTMLInputElement && el.closest('.findbar') ? el : null;
}
