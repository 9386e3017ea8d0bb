// The find and replace steps of an editor's handle, the same for the rich
// pane and the source editor: the matches of the last search and the current
// one, stepping through them, and replacing. Each editor gives how it searches
// its text, selects a match and applies a replacement in its own view.
import type { FindMatch, FindOptions } from './findEngine';

/** What a handle keeps of its last search between calls. */
export interface FindState {
  matches: FindMatch[];
  current: number;
  query: string;
  opts: FindOptions | null;
}

export const initialFindState = (): FindState => ({ matches: [], current: -1, query: '', opts: null });

/** Forgets the matches but keeps the search, which the next step runs again; every change of the text calls it. */
export function forgetMatches(find: FindState): void {
  find.matches = [];
  find.current = -1;
}

/** How one editor searches, selects and replaces in its own view. */
export interface FindView {
  /** The matches of a search over the text now; throws "正则表达式无效：…" for a bad pattern. */
  search: (query: string, opts: FindOptions) => FindMatch[];
  /** Selects the match, scrolls it into view and focuses the view. */
  select: (match: FindMatch) => void;
  /** Replaces the matches (ranges of the text now, left to right) with `text` in one change, and focuses the view. */
  replace: (matches: readonly FindMatch[], text: string) => void;
}

export interface FindSteps {
  findAll: (query: string, opts: FindOptions) => number;
  gotoMatch: (index: number) => number;
  replaceCurrent: (text: string) => boolean;
  replaceAll: (text: string) => number;
}

export function findSteps(find: FindState, view: FindView): FindSteps {
  const findAll = (query: string, opts: FindOptions): number => {
    const matches = view.search(query, opts);
    find.matches = matches;
    find.current = matches.length > 0 ? 0 : -1;
    find.query = query;
    find.opts = opts;
    return matches.length;
  };

  // A change of the text forgot the matches: the search runs again over the new text.
  const rerunIfCleared = () => {
    if (find.matches.length === 0 && find.query && find.opts) findAll(find.query, find.opts);
  };

  return {
    findAll,
    gotoMatch: (index) => {
      rerunIfCleared();
      const n = find.matches.length;
      if (n === 0) return -1;
      const i = ((index % n) + n) % n;
      find.current = i;
      view.select(find.matches[i]);
      return i;
    },
    replaceCurrent: (text) => {
      rerunIfCleared();
      if (find.current < 0 || !find.opts) return false;
      const m = find.matches[find.current];
      if (!m) return false;
      view.replace([m], text);
      forgetMatches(find);
      return true;
    },
    replaceAll: (text) => {
      rerunIfCleared();
      const n = find.matches.length;
      if (n === 0) return 0;
      view.replace(find.matches, text);
      forgetMatches(find);
      return n;
    },
  };
}
