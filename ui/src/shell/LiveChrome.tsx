// The parts of the window chrome that follow the documents: the title bar,
// the tab strip and the status bar each read what they show from the stores,
// so typing and moving the cursor render them and nothing else.
import type { TextCounts } from '../editor/blockCounts';
import { activeTab, isDirty, type TabsAction, type TabsState } from '../editor/tabs';
import type { CursorLineCol } from '../editor/wysiwyg/editorSetup';
import { pendingImagesShown } from '../imageRules/pendingCount';
import { StatusBar, type StatusBarProps } from './chrome/StatusBar';
import { TabBar, type TabBarProps, type TabView } from './chrome/TabBar';
import { TitleBar } from './chrome/TitleBar';
import { shallowEqual, useStoreSelector, type Store, type ValueStore } from '../common/store';

type TabsStore = Store<TabsState, TabsAction>;

const titleOf = (s: TabsState) => {
  const a = activeTab(s);
  return { title: a ? a.title : 'vantorel', dirty: !!a && isDirty(a) };
};

export function LiveTitleBar({ tabs, desktop }: { tabs: TabsStore; desktop: boolean }) {
  const { title, dirty } = useStoreSelector(tabs, titleOf, shallowEqual);
  return <TitleBar docTitle={title} dirty={dirty} desktop={desktop} />;
}

const stripOf = (s: TabsState) => ({
  activeId: s.activeId,
  views: s.tabs.map((t): TabView => ({ id: t.id, path: t.path, title: t.title, dirty: isDirty(t) })),
});

const sameStrip = (a: ReturnType<typeof stripOf>, b: ReturnType<typeof stripOf>) =>
  a.activeId === b.activeId && a.views.length === b.views.length && a.views.every((v, i) => shallowEqual(v, b.views[i]));

export function LiveTabBar({ tabs, ...props }: { tabs: TabsStore } & Omit<TabBarProps, 'tabs' | 'activeId'>) {
  const strip = useStoreSelector(tabs, stripOf, sameStrip);
  return <TabBar tabs={strip.views} activeId={strip.activeId} {...props} />;
}

const fileOf = (s: TabsState) => {
  const a = activeTab(s);
  return { encoding: a?.encoding ?? 'UTF-8', lineEnding: a?.lineEnding ?? 'LF', dirty: !!a && isDirty(a) };
};

export function LiveStatusBar({
  tabs,
  counts,
  pendingImages,
  cursor,
  ...props
}: {
  tabs: TabsStore;
  counts: ValueStore<TextCounts>;
  pendingImages: ValueStore<number>;
  cursor: ValueStore<CursorLineCol>;
} & Pick<StatusBarProps, 'sourceMode' | 'desktopMode' | 'zoom' | 'onUploadImages'>) {
  const file = useStoreSelector(tabs, fileOf, shallowEqual);
  const c = useStoreSelector(counts, (x) => x, shallowEqual);
  const pending = useStoreSelector(pendingImages, (x) => x);
  const pos = useStoreSelector(cursor, (x) => x, shallowEqual);
  return (
    <StatusBar
      {...props}
      {...file}
      words={c.words}
      chars={c.chars}
      lines={c.lines}
      cursor={pos}
      pendingImages={pendingImagesShown(pending, props.sourceMode)}
    />
  );
}
