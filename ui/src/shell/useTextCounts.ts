// The counts of the active tab for the status bar, kept per block for each
// open tab and recounted after the tab's text changes, in a task of its own
// (never while a component renders).
import { useEffect, useState } from 'react';
import { BlockCounts, NO_COUNTS, type TextCounts } from '../editor/blockCounts';
import { afterNextFrame } from '../editor/nextFrame';
import { activeTab, type TabsAction, type TabsState } from '../editor/tabs';
import { createValueStore, type Store, type ValueStore } from './store';

export function trackTextCounts(tabs: Store<TabsState, TabsAction>, out: ValueStore<TextCounts>): () => void {
  const perTab = new Map<string, BlockCounts>();
  let seen: { id: string | null; content: string | null } = { id: null, content: null };
  let cancel: (() => void) | null = null;

  const recount = () => {
    cancel = null;
    const state = tabs.getState();
    const open = new Set(state.tabs.map((t) => t.id));
    for (const id of [...perTab.keys()]) if (!open.has(id)) perTab.delete(id);
    const tab = activeTab(state);
    if (!tab) {
      out.dispatch(NO_COUNTS);
      return;
    }
    let counter = perTab.get(tab.id);
    if (!counter) perTab.set(tab.id, (counter = new BlockCounts()));
    out.dispatch(counter.update(tab.content));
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
    unsubscribe();
    cancel?.();
  };
}

/** A store of the active tab's counts that follows the tabs store. */
export function useTextCounts(tabs: Store<TabsState, TabsAction>): ValueStore<TextCounts> {
  const [counts] = useState(() => createValueStore<TextCounts>(NO_COUNTS));
  useEffect(() => trackTextCounts(tabs, counts), [tabs, counts]);
  return counts;
}
