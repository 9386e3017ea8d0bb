// The sidebar at the left of the window: the outline of the active
// document, the file tree of the workspace folder, or the workspace search.
// It only shows and reports; the controller's workspace operations do the
// work. It renders again only when one of its properties changes.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { OutlineItem } from './outlineReader';
import { countRender } from '../common/renderProbe';
import { FileTree } from './FileTree';
import { outlineKeys } from './outlineRows';
import { drawnRows, OUTLINE_ROW_PX } from './outlineWindow';
import type { TreeEntryCallbacks } from './treeMenu';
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

// The outline draws only the rows in and around its visible part (see
// outlineWindow); spacers stand for the others.
function Outline({ items, onJump }: { items: OutlineItem[]; onJump: (item: OutlineItem) => void }) {
  const keys = useMemo(() => outlineKeys(items), [items]);
  const current = useRef({ items, keys, onJump });
  current.current = { items, keys, onJump };
  const jumpTo = useCallback((key: string) => {
    const { items, keys, onJump } = current.current;
    const i = keys.indexOf(key);
    if (i >= 0) onJump(items[i]);
  }, []);
  const list = useRef<HTMLDivElement | null>(null);
  // Where the list stands (scroll position and height); the rows it draws
  // follow from it and the number of headings.
  const [view, setView] = useState({ top: 0, height: 0 });
  const measure = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const next = { top: el.scrollTop, height: el.clientHeight };
    const n = current.current.items.length;
    setView((v) => {
      const [a, b] = [drawnRows(v.top, v.height, n), drawnRows(next.top, next.height, n)];
      return a.from === b.from && a.to === b.to ? v : next;
    });
  }, []);
  // Again when the headings change in number, and when the list is resized.
  useEffect(measure, [measure, items.length]);
  const empty = items.length === 0;
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [measure, empty]);
  if (empty) return <div className="sidebar-empty">当前文档暂无标题</div>;
  const { from, to } = drawnRows(view.top, view.height, items.length);
  return (
    <div className="outline" ref={list} onScroll={measure}>
      {from > 0 && <div className="outline-spacer" style={{ height: from * OUTLINE_ROW_PX }} />}
      {items.slice(from, to).map((item, i) => (
        <OutlineRow key={keys[from + i]} rowKey={keys[from + i]} level={item.level} text={item.text} onJump={jumpTo} />
      ))}
      {to < items.length && <div className="outline-spacer" style={{ height: (items.length - to) * OUTLINE_ROW_PX }} />}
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
