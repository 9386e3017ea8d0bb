// The counts of the active tab for the status bar (words, characters, lines
// and the images still to upload), kept per block for each open tab and
// recounted in a task of its own (never while a component renders) after the
// tab's text changes or its editor reports how an edit moved them (the editor
// keeps the text of an edit until a flow takes it). A large text is counted
// the first time in slices with a painted frame between them, so opening it
// never waits for its counts.
import { useEffect, useState } from 'react';
import { BlockCounts, NO_COUNTS, type TextCounts } from '../editor/blockCounts';
import { afterNextFrame, nextFrame } from '../editor/nextFrame';
import { activeTab, type Tab, type TabsAction, type TabsState } from '../editor/tabs';
import { createValueStore, type Store, type ValueStore } from '../common/store';

/** Texts at least this long are counted the first time in slices. */
export const COUNT_IN_SLICES_FROM = 512 * 1024;

export function trackTextCounts(
  tabs: Store<TabsState, TabsAction>,
  out: ValueStore<TextCounts>,
  pendingImages?: ValueStore<number>,
): () => void {
  const perTab = new Map<string, BlockCounts>();
  let seen: { id: string | null; content: string | null; delta: Tab['pendingCounts'] } = { id: null, content: null, delta: undefined };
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
      const counts = counter.update(tab.content);
      // An edit whose text the editor still holds moved the counts of its blocks.
      const edited = tab.editPending && tab.pendingCounts ? counter.withDelta(tab.pendingCounts) : null;
      out.dispatch(edited ? edited.counts : counts);
      pendingImages?.dispatch(edited ? edited.pendingImages : counter.pendingImages);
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
          // Edits made while the text was counted are counted again.
          recount();
        }
      });
  };

  const onChange = () => {
    const tab = activeTab(tabs.getState());
    const now = { id: tab?.id ?? null, content: tab?.content ?? null, delta: tab?.editPending ? tab.pendingCounts : undefined };
    if (now.id === seen.id && now.content === seen.content && now.delta === seen.delta) return;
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
