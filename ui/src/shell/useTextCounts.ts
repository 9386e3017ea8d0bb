// The counts of the active tab for the status bar (words, characters, lines
// and the images still to upload), kept per block for each open tab and
// recounted after the tab's text changes, in a task of its own (never while a
// component renders). A large text is counted the first time
// in slices with a painted frame between them, so opening it never waits for
// its counts.
import { useEffect, useState } from 'react';
import { BlockCounts, NO_COUNTS, type TextCounts } from '../editor/blockCounts';
import { afterNextFrame, nextFrame } from '../editor/nextFrame';
import { activeTab, type TabsAction, type TabsState } from '../editor/tabs';
import { createValueStore, type Store, type ValueStore } from '../common/store';

/** Texts at least this long are counted the first time in slices. */
export const COUNT_IN_SLICES_FROM = 512 * 1024;

export function trackTextCounts(
  tabs: Store<TabsState, TabsAction>,
  out: ValueStore<TextCounts>,
  pendingImages?: ValueStore<number>,
): () => void {
  const perTab = new Map<string, BlockCounts>();
  let seen: { id: string | null; content: string | null } = { id: null, content: null };
  let cancel: (() => void) | null = null;
  // A first count in slices that is running, and whether the tabs changed meanwhile.
  let slicing = false;
  let again = false;
  let stopped = false;

  const recount = () => {
    cancel = null;
    if (slicing) {
      again = true;
      return;
    }
    const state = tabs.getState();
    const open = new Set(state.tabs.map((t) => t.id));
    for (const id of [...perTab.keys()]) if (!open.has(id)) perTab.delete(id);
    const tab = activeTab(state);
    if (!tab) {
      out.dispatch(NO_COUNTS);
      pendingImages?.dispatch(0);
      return;
    }
    let counter = perTab.get(tab.id);
    if (!counter) perTab.set(tab.id, (counter = new BlockCounts()));
    if (!counter.empty || tab.content.length < COUNT_IN_SLICES_FROM) {
      out.dispatch(counter.update(tab.content));
      pendingImages?.dispatch(counter.pendingImages);
      return;
    }
    // Until the first count is in, the status bar shows none rather than
    // another tab's.
    out.dispatch(NO_COUNTS);
    pendingImages?.dispatch(0);
    slicing = true;
    const id = tab.id;
    void counter
      .countInSlices(tab.content, nextFrame, () => stopped || !perTab.has(id))
      .then((counts) => {
        slicing = false;
        if (stopped) return;
        if (again || !counts) {
          again = false;
          recount();
        } else if (activeTab(tabs.getState())?.id === id) {
          out.dispatch(counts);
          pendingImages?.dispatch(counter.pendingImages);
        }
      });
  };

  const onChange = () => {
    const tab = activeTab(tabs.getState());
    const now = { id: tab?.id ?? null, content: tab?.content ?? null };
    if (now.id === seen.id && now.content === seen.content) return;
    seen = now;
    // After a painted frame: a document just opened shows before it is counted.
    if (cancel === null) cancel = afterNextFrame(recount);
  };

  onChange();
  const unsubscribe = tabs.subscribe(onChange);
  return () => {
    stopped = true;
    unsubscribe();
    cancel?.();
  };
}

export interface CountStores {
  counts: ValueStore<TextCounts>;
  /** Distinct images of the active tab still to upload. */
  pendingImages: ValueStore<number>;
}

/** Stores of the active tab's counts that follow the tabs store. */
export function useTextCounts(tabs: Store<TabsState, TabsAction>): CountStores {
  const [stores] = useState<CountStores>(() => ({
    counts: createValueStore<TextCounts>(NO_COUNTS),
    pendingImages: createValueStore(0),
  }));
  useEffect(() => trackTextCounts(tabs, stores.counts, stores.pendingImages), [tabs, stores]);
  return stores;
}
