// A workspace search hit opens its document and, once that document's tab
// has become active, the find bar with the search query. The query waits
// (`pendingFindQuery`) for the next change of the active tab; the find bar
// opens 350 ms after that change, unless the active tab changes again first.
// A pane still being made, or still taking the chunks of a long document, is
// the find controller's to wait for: it searches again once the active pane
// holds its whole document.
import { sameSlashPath } from '../bridge/paths';
import type { TabsAction, TabsState } from '../editor/tabs';
import type { Store } from '../common/store';

/** The wait between a search hit's tab becoming active and the find bar opening. */
export const SEARCH_HIT_FIND_DELAY_MS = 350;

export interface SearchHitFindDeps {
  tabs: Store<TabsState, TabsAction>;
  openDocument(path: string): Promise<void>;
  /** Opens the find bar without the replace row, with the query as preset. */
  openFind(withReplace: false, preset: string): void;
}

export interface SearchHitFind {
  /** Opens a hit: the query waits for the hit's tab, then the document opens. */
  openSearchHit(path: string, query: string): void;
  dispose(): void;
}

export function createSearchHitFind(d: SearchHitFindDeps): SearchHitFind {
  let pendingFindQuery: string | null = null;
  let timer: number | undefined;

  const cancelTimer = () => {
    window.clearTimeout(timer);
    timer = undefined;
  };

  // Every change of the active tab cancels a waiting opening and takes the
  // waiting query, if there is one.
  const openFindForSearchHit = (activeId: string | null) => {
    cancelTimer();
    const query = pendingFindQuery;
    if (query === null || activeId === null) return;
    pendingFindQuery = null;
    timer = window.setTimeout(() => {
      timer = undefined;
      d.openFind(false, query);
    }, SEARCH_HIT_FIND_DELAY_MS);
  };

  let lastActive = d.tabs.getState().activeId;
  const unsubscribe = d.tabs.subscribe(() => {
    const id = d.tabs.getState().activeId;
    if (id === lastActive) return;
    lastActive = id;
    openFindForSearchHit(id);
  });

  return {
    openSearchHit: (path, query) => {
      pendingFindQuery = query;
      void d.openDocument(path).then(() => {
        if (pendingFindQuery !== query) return;
        const s = d.tabs.getState();
        const tab = s.tabs.find((t) => sameSlashPath(t.path, path));
        // A document that did not open leaves no query behind for another tab.
        if (!tab) pendingFindQuery = null;
        // The hit's document was the active tab already: no change of the
        // active tab will come, so the find bar opens as if it had.
        else if (tab.id === s.activeId) openFindForSearchHit(tab.id);
      });
    },
    dispose: () => {
      cancelTimer();
      unsubscribe();
    },
  };
}
