// The headings of the active document for the component that shows them; the
// outline may trail the typing and catches up when the page is idle.
import { useDeferredValue, useMemo } from 'react';
import { activeTab, extractOutline, type OutlineItem, type TabsAction, type TabsState } from '../editor/tabs';
import { useStoreSelector, type Store } from './store';

const activeText = (s: TabsState) => activeTab(s)?.content ?? null;

export function useActiveOutline(tabs: Store<TabsState, TabsAction>): OutlineItem[] {
  const text = useDeferredValue(useStoreSelector(tabs, activeText));
  return useMemo(() => (text === null ? [] : extractOutline(text)), [text]);
}
