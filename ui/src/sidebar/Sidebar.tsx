// The sidebar at the left of the window: the outline of the active
// document, the file tree of the workspace folder, or the workspace search.
// It only shows and reports; the controller's workspace operations do the
// work. It renders again only when one of its properties changes.
import { memo, useCallback, useMemo, useRef, type ReactNode } from 'react';
import type { OutlineItem } from './outlineReader';
import { countRender } from '../common/renderProbe';
import { FileTree } from './FileTree';
import { outlineKeys } from './outlineRows';
import { RowsViewContext, useRowsView } from './rowsView';
import type { TreeEntryCallbacks } from './treeMenu';
import { WindowedRows } from './WindowedRows';
import { WorkspaceSearch } from './WorkspaceSearch';

export type SidebarMode = 'files' | 'outline' | 'search';

export interface SidebarProps extends TreeEntryCallbacks {
  mode: SidebarMode;
  onModeChange(mode: SidebarMode): void;
  workspaceRoot: string | null;
  activePath: string | null;
  outline: OutlineItem[];
  onJumpHeading(item: OutlineItem): void;
  onOpenFolder(): void;
  onOpenSearchResult(path: string, query: string, line: number): void;
  onCollapseSidebar(): void;
  refreshSignal: number;
  desktopMode: boolean;
  /** The git panel, shown above the tree when there is one (null: none). */
  gitPanel: ReactNode;
}

/** The outline given in the modes that do not show it. */
export const NO_OUTLINE: OutlineItem[] = [];

/** The height of an outline row, in CSS pixels. */
const OUTLINE_ROW_PX = 27;

const MODES: [SidebarMode, string][] = [
  ['files', '文件'],
  ['outline', '大纲'],
  ['search', '搜索'],
];

// One heading of the outline. It renders again only when its level or text
// changes: a click asks the list for the heading under its key as it stands
// now, so a row left as it was never jumps with a stale heading.
const OutlineRow = memo(function OutlineRow({
  rowKey,
  level,
  text,
  onJump,
}: {
  rowKey: string;
  level: number;
  text: string;
  onJump: (key: string) => void;
}) {
  countRender('OutlineRow');
  return (
    <button
      type="button"
      className="outline-item"
      title={text}
      style={{ paddingLeft: 10 + (level - 1) * 13, height: OUTLINE_ROW_PX }}
      onClick={() => onJump(rowKey)}
    >
      {text}
    </button>
  );
});

// The outline draws only the rows in and near its visible part (see
// WindowedRows); gaps of their height stand for the others.
function Outline({ items, onJump }: { items: OutlineItem[]; onJump: (item: OutlineItem) => void }) {
  const keys = useMemo(() => outlineKeys(items), [items]);
  const current = useRef({ items, keys, onJump });
  current.current = { items, keys, onJump };
  const jumpTo = useCallback((key: string) => {
    const { items, keys, onJump } = current.current;
    const i = keys.indexOf(key);
    if (i >= 0) onJump(items[i]);
  }, []);
  const renderRow = useCallback(
    (item: OutlineItem, i: number) => (
      <OutlineRow key={keys[i]} rowKey={keys[i]} level={item.level} text={item.text} onJump={jumpTo} />
    ),
    [keys, jumpTo],
  );
  const scroller = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const view = useRowsView(scroller, content);
  if (items.length === 0) return <div className="sidebar-empty">当前文档暂无标题</div>;
  return (
    <div className="outline" ref={scroller}>
      <div className="outline-rows" ref={content}>
        <RowsViewContext.Provider value={view}>
          <WindowedRows items={items} rowHeight={OUTLINE_ROW_PX} renderRow={renderRow} />
        </RowsViewContext.Provider>
      </div>
    </div>
  );
}

function SidebarImpl(p: SidebarProps) {
  countRender('Sidebar');
  let body: ReactNode;
  if (p.mode === 'search') {
    body = <WorkspaceSearch root={p.workspaceRoot} desktopMode={p.desktopMode} onOpen={p.onOpenSearchResult} />;
  } else if (p.mode === 'outline') {
    body = <Outline items={p.outline} onJump={p.onJumpHeading} />;
  } else if (p.workspaceRoot) {
    body = (
      <>
        {p.gitPanel}
        <FileTree key={p.workspaceRoot} {...p} root={p.workspaceRoot} />
      </>
    );
  } else {
    body = (
      <div className="sidebar-empty center">
        <div>尚未打开文件夹。</div>
        {p.desktopMode ? (
          <button type="button" className="sidebar-action" onClick={p.onOpenFolder}>
            打开文件夹…
          </button>
        ) : (
          <div>Web 降级模式不支持文件夹浏览，请用「文件 → 打开文件」。</div>
        )}
      </div>
    );
  }
  return (
    <aside className="sidebar">
      <div className="sidebar-tabs">
        {MODES.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            className={p.mode === mode ? 'active' : undefined}
            onClick={() => p.onModeChange(mode)}
          >
            {label}
          </button>
        ))}
        {p.onCollapseSidebar && (
          <button
            type="button"
            className="sidebar-collapse"
            title="收起侧边栏 (Ctrl+Shift+L)"
            aria-label="收起侧边栏"
            onClick={p.onCollapseSidebar}
          >
            ‹
          </button>
        )}
      </div>
      {body}
    </aside>
  );
}

export const Sidebar = memo(SidebarImpl);
