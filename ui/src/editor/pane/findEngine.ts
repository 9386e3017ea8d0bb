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

export interface FlatDoc {
  text: string;
  positions: number[];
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
