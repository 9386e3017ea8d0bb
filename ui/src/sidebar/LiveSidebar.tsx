// The sidebar as the window shows it: it reads the active tab's path, and in
// outline mode only its headings, from the tabs store itself, so typing in a
// document renders neither the controller nor, outside outline mode, the
// sidebar.
import { memo, useDeferredValue } from 'react';
import { activeTab, type TabsAction, type TabsState } from '../editor/tabs';
import { useStoreSelector, type Store } from '../common/store';
import { NO_OUTLINE, Sidebar, type SidebarProps } from './Sidebar';
import { useOutline } from './useOutline';

export interface LiveSidebarProps extends Omit<SidebarProps, 'activePath' | 'outline'> {
  tabs: Store<TabsState, TabsAction>;
}

const activePathOf = (s: TabsState) => activeTab(s)?.path ?? null;
const activeTextOf = (s: TabsState) => activeTab(s)?.content ?? null;
const nothing = () => null;

export const LiveSidebar = memo(function LiveSidebar({ tabs, ...props }: LiveSidebarProps) {
  const activePath = useStoreSelector(tabs, activePathOf);
  const text = useDeferredValue(useStoreSelector(tabs, props.mode === 'outline' ? activeTextOf : nothing));
  const outline = useOutline(text, NO_OUTLINE);
  return <Sidebar {...props} activePath={activePath} outline={props.mode === 'outline' ? outline : NO_OUTLINE} />;
});
