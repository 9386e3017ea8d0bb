// The window's find controller: one find state for the window, searches run
// on whichever editor is the target (the source editor in source mode, else
// the active pane), typed searches wait for a pause, a newer request cancels
// a waiting one.
import type { FindOptions } from '../../editor/pane/findEngine';
import { REGEX_TOO_SLOW, regexBudget, type RegexVerdict } from '../../editor/pane/findRegexBudget';
import { markSince, timed } from '../../editor/pane/findTiming';
import { createValueStore, type ValueStore } from '../../common/store';

export interface FindTarget {
  findAll: (query: string, opts: FindOptions) => number;
  gotoMatch: (index: number) => number;
  replaceCurrent: (text: string) => boolean;
  replaceAll: (text: string) => number;
  clearFind: () => void;
  /** The text its search runs over; without it a pattern runs at once, unchecked. */
  searchText?: () => string;
}

export interface FindState {
  open: boolean;
  replace: boolean;
  query: string;
  replacement: string;
  opts: FindOptions;
  count: number;
  current: number;
  error: string | null;
}

export const initialFindState = (): FindState => ({
  open: false,
  replace: false,
  query: '',
  replacement: '',
  opts: { caseSensitive: false, wholeWord: false, regex: false },
  count: 0,
  current: -1,
  error: null,
});

export const OPEN_WAIT_MS = 30;
export const TYPE_WAIT_MS = 150;
export const SWITCH_WAIT_MS = 60;

export interface FindControllerDeps {
  /** The editor that find works on now, or null. */
  target: () => FindTarget | null;
  /** The selected text to preset the query with ("" when none). */
  selectedText: () => string;
  notice: (text: string) => void;
  /**
   * Called before a search selects a match (which focuses the document);
   * answers what puts the focus back where it was, when it was in the bar's
   * field, so that keys typed on never land in the document over the match.
   */
  holdFocus?: () => () => void;
  /** Runs a regular expression within its time budget first (null: search at once). */
  checkRegex?: (text: string, query: string, opts: FindOptions) => Promise<RegexVerdict> | null;
  /** Lets go of what was kept of the last searched text (the regular-expression worker's copy and spans). */
  releaseSearched?: () => void;
}

export interface FindController {
  store: ValueStore<FindState>;
  runFind: (query: string, opts: FindOptions) => void;
  openFind: (withReplace: boolean, preset?: string) => void;
  typeFind: (query: string, opts: FindOptions) => void;
  flushFind: () => boolean;
  closeFind: () => void;
  /** Called with the active tab's id and mode; re-runs the search when it changed. */
  targetChanged: (key: string) => void;
  /** The active pane holds its whole document now (the bar may have searched
   *  before it had an editor, or only the first chunks): an open search runs again. */
  targetLoaded: () => void;
  onQueryChange: (text: string) => void;
  onOptsChange: (opts: FindOptions) => void;
  onReplacementChange: (text: string) => void;
  onToggleReplace: () => void;
  onNext: () => void;
  onPrev: () => void;
  onReplace: () => void;
  onReplaceAll: () => void;
  dispose: () => void;
}

export function createFindController(deps: FindControllerDeps): FindController {
  const store = createValueStore<FindState>(initialFindState());
  const get = () => store.getState();
  const set = (patch: Partial<FindState>) => store.dispatch({ ...get(), ...patch });

  let openTimer: ReturnType<typeof setTimeout> | null = null;
  let typeTimer: ReturnType<typeof setTimeout> | null = null;
  let switchTimer: ReturnType<typeof setTimeout> | null = null;
  let lastKey: string | null = null;
  const cancel = (t: ReturnType<typeof setTimeout> | null) => {
    if (t !== null) clearTimeout(t);
    return null;
  };

  const goto = (target: FindTarget, index: number) => {
    const restore = deps.holdFocus?.();
    try {
      return target.gotoMatch(index);
    } finally {
      restore?.();
    }
  };

  const checkRegex = deps.checkRegex ?? ((text, query, opts) => regexBudget.check(text, query, opts));
  const releaseSearched = deps.releaseSearched ?? (() => regexBudget.release());
  // Each request that may run a pattern takes a number; a newer one makes an
  // older one that still waits for its check do nothing.
  let request = 0;
  let checking = false;

  /**
   * Runs `then` once the editor can search without running a regular
   * expression unchecked: at once for a plain search, else after the check
   * (again if the text changed meanwhile). A pattern over budget shows its
   * message and leaves the editor with no search to repeat.
   */
  const withinBudget = (target: FindTarget, query: string, opts: FindOptions, then: () => void) => {
    const mine = ++request;
    const attempt = () => {
      // A plain search never reads the text here: it stays on its own fast path.
      const wait = opts.regex && query && target.searchText ? checkRegex(target.searchText(), query, opts) : null;
      if (!wait) {
        checking = false;
        then();
        return;
      }
      checking = true;
      void wait.then((verdict) => {
        if (mine !== request) return;
        checking = false;
        if (verdict === 'cancelled') return;
        if (verdict === 'slow') {
          target.clearFind();
          set({ count: 0, current: -1, error: REGEX_TOO_SLOW });
          return;
        }
        attempt();
      });
    };
    attempt();
  };

  const runFind = (query: string, opts: FindOptions) => {
    const target = deps.target();
    if (!target || !query) {
      ++request;
      checking = false;
      set({ count: 0, current: -1, error: null });
      return;
    }
    const start = performance.now();
    withinBudget(target, query, opts, () => {
      markSince('find:check', start);
      try {
        const count = timed('find:findAll', () => target.findAll(query, opts));
        const current = count > 0 ? timed('find:goto', () => goto(target, 0)) : -1;
        timed('find:counter', () => set({ count, current, error: null }));
      } catch (e) {
        set({ count: 0, current: -1, error: e instanceof Error ? e.message : String(e) });
      }
    });
  };

  const openFind = (withReplace: boolean, preset?: string) => {
    let selected = '';
    try {
      selected = deps.selectedText();
    } catch {
      selected = '';
    }
    const query = preset ?? (selected && !selected.includes('\n') ? selected : get().query);
    set({ open: true, replace: withReplace, query });
    openTimer = cancel(openTimer);
    openTimer = setTimeout(() => {
      openTimer = null;
      runFind(query, get().opts);
    }, OPEN_WAIT_MS);
  };

  const typeFind = (query: string, opts: FindOptions) => {
    typeTimer = cancel(typeTimer);
    typeTimer = setTimeout(() => {
      typeTimer = null;
      runFind(query, opts);
    }, TYPE_WAIT_MS);
  };

  const flushFind = () => {
    if (typeTimer === null) return false;
    typeTimer = cancel(typeTimer);
    runFind(get().query, get().opts);
    return true;
  };

  const closeFind = () => {
    ++request;
    checking = false;
    typeTimer = cancel(typeTimer);
    openTimer = cancel(openTimer);
    switchTimer = cancel(switchTimer);
    deps.target()?.clearFind();
    releaseSearched();
    set({ open: false, count: 0, current: -1, error: null });
  };

  const targetChanged = (key: string) => {
    if (key === lastKey) return;
    // The text searched so far is another tab's (perhaps one just closed):
    // nothing of it is kept.
    if (lastKey !== null) releaseSearched();
    lastKey = key;
    searchAgainSoon();
  };

  const searchAgainSoon = () => {
    switchTimer = cancel(switchTimer);
    if (!get().open || !get().query) return;
    switchTimer = setTimeout(() => {
      switchTimer = null;
      runFind(get().query, get().opts);
    }, SWITCH_WAIT_MS);
  };

  const step = (delta: number) => {
    if (flushFind() || checking) return;
    const target = deps.target();
    if (!target) return;
    // Navigation searches again after an edit: that search too keeps its budget.
    withinBudget(target, get().query, get().opts, () => set({ current: goto(target, get().current + delta) }));
  };

  return {
    store,
    runFind,
    openFind,
    typeFind,
    flushFind,
    closeFind,
    targetChanged,
    targetLoaded: searchAgainSoon,
    onQueryChange: (text) => {
      set({ query: text });
      typeFind(text, get().opts);
    },
    onOptsChange: (opts) => {
      set({ opts });
      typeFind(get().query, opts);
    },
    onReplacementChange: (text) => set({ replacement: text }),
    onToggleReplace: () => set({ replace: !get().replace }),
    onNext: () => step(1),
    onPrev: () => step(-1),
    onReplace: () => {
      const target = deps.target();
      if (!target || checking) return;
      const { query, opts } = get();
      withinBudget(target, query, opts, () => {
        if (!target.replaceCurrent(get().replacement)) return;
        const before = get().current;
        withinBudget(target, query, opts, () => {
          try {
            const count = target.findAll(query, opts);
            set({ count, current: count > 0 ? goto(target, Math.min(before, count - 1)) : -1, error: null });
          } catch (e) {
            set({ count: 0, current: -1, error: e instanceof Error ? e.message : String(e) });
          }
        });
      });
    },
    onReplaceAll: () => {
      const target = deps.target();
      if (!target || checking) return;
      withinBudget(target, get().query, get().opts, () => {
        const n = target.replaceAll(get().replacement);
        if (n > 0) deps.notice(`已替换 ${n} 处`);
        set({ count: 0, current: -1 });
      });
    },
    dispose: () => {
      ++request;
      typeTimer = cancel(typeTimer);
      openTimer = cancel(openTimer);
      switchTimer = cancel(switchTimer);
    },
  };
}
