// The strip of document tabs: activation, closing, drag reordering and the
// per-tab context menu.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { clampPopupPosition, useDismiss } from '../../common/popup';

export interface TabView {
  id: string;
  path: string | null;
  title: string;
  dirty: boolean;
}

export interface TabBarProps {
  tabs: TabView[];
  activeId: string | null;
  onActivate: (id: string) => void;
  onClose: (id: string) => void;
  onCloseOthers: (id: string) => void;
  onCloseRight: (id: string) => void;
  onNew: () => void;
  onMove: (id: string, toIndex: number) => void;
  onSaveTab: (id: string) => void;
  onSaveAsTab: (id: string) => void;
  /** The desktop shell's; null elsewhere, where the entry is hidden. */
  onOpenInNewWindowTab: ((id: string) => void) | null;
  onExportTab: (id: string) => void;
  onPrintTab: (id: string) => void;
}

interface MenuState {
  id: string;
  left: number;
  top: number;
}

/** The strip's scroll offset that shows the span [start, end) of its content
 *  in a viewport `width` wide whose right `coveredRight` pixels are covered
 *  (by the new-tab button, which stays at the right edge); the offset stays
 *  when the span is already in view. A span wider than the room shows its
 *  start. */
export function revealScrollLeft(scrollLeft: number, width: number, coveredRight: number, start: number, end: number): number {
  const room = Math.max(0, width - coveredRight);
  if (start < scrollLeft || end - start > room) return Math.max(0, start);
  if (end > scrollLeft + room) return end - room;
  return scrollLeft;
}

/** How far a wheel turn over the strip scrolls it sideways, in pixels: the
 *  larger of the two directions, lines and pages turned into pixels. */
export function wheelScrollStep(deltaX: number, deltaY: number, deltaMode: number, pageWidth: number): number {
  const delta = Math.abs(deltaX) > Math.abs(deltaY) ? deltaX : deltaY;
  if (deltaMode === 1) return delta * 40; // lines
  if (deltaMode === 2) return delta * pageWidth; // pages
  return delta;
}

export const TAB_MENU_WIDTH = 200;
export const TAB_MENU_HEIGHT = 330;

export function TabBar(props: TabBarProps) {
  const { tabs, activeId } = props;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const dragId = useRef<string | null>(null);
  const lastMove = useRef<string | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const closeMenu = useRef(() => setMenu(null)).current;
  useDismiss([menuRef], menu !== null, closeMenu);
  const stripRef = useRef<HTMLDivElement>(null);

  // The active tab is always in view: after it changes, after tabs come, go
  // or move, and when the window is resized.
  const order = tabs.map((t) => t.id).join('\u0000');
  const revealRef = useRef<() => void>(() => undefined);
  revealRef.current = () => {
    const strip = stripRef.current;
    const tab = strip?.querySelector<HTMLElement>('.tab.active');
    if (!strip || !tab) return;
    const stripBox = strip.getBoundingClientRect();
    const tabBox = tab.getBoundingClientRect();
    const start = tabBox.left - stripBox.left + strip.scrollLeft;
    const plus = strip.querySelector<HTMLElement>('.tab-new');
    const next = revealScrollLeft(strip.scrollLeft, strip.clientWidth, plus?.offsetWidth ?? 0, start, start + tabBox.width);
    if (next !== strip.scrollLeft) strip.scrollLeft = next;
  };
  useLayoutEffect(() => revealRef.current(), [activeId, order]);
  useEffect(() => {
    const onResize = () => revealRef.current();
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  if (tabs.length === 0) return null;

  const menuTab = menu ? tabs.find((t) => t.id === menu.id) : undefined;
  const run = (fn: ((id: string) => void) | undefined) => () => {
    const id = menu?.id;
    setMenu(null);
    if (id && fn) fn(id);
  };

  return (
    <div
      className="tabbar"
      role="tablist"
      ref={stripRef}
      onWheel={(e) => {
        const strip = e.currentTarget;
        strip.scrollLeft += wheelScrollStep(e.deltaX, e.deltaY, e.deltaMode, strip.clientWidth);
      }}
    >
      {tabs.map((tab, index) => (
        <div
          key={tab.id}
          role="tab"
          aria-selected={tab.id === activeId}
          className={tab.id === activeId ? 'tab active' : 'tab'}
          title={tab.path ?? tab.title}
          draggable
          data-tab-id={tab.id}
          onClick={() => props.onActivate(tab.id)}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            const pos = clampPopupPosition(e.clientX, e.clientY, TAB_MENU_WIDTH, TAB_MENU_HEIGHT);
            setMenu({ id: tab.id, ...pos });
          }}
          onDragStart={(e) => {
            dragId.current = tab.id;
            lastMove.current = null;
            e.dataTransfer?.setData('text/plain', tab.id);
            if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
          }}
          onDragOver={(e) => {
            e.preventDefault();
            const dragged = dragId.current;
            if (!dragged || dragged === tab.id) return;
            const key = `${dragged}\u0000${index}`;
            if (lastMove.current === key) return;
            lastMove.current = key;
            props.onMove(dragged, index);
          }}
          onDragEnd={() => {
            dragId.current = null;
            lastMove.current = null;
          }}
        >
          <span className="tab-title">{tab.title}</span>
          {tab.dirty && (
            <span className="tab-dirty" title="未保存">
              ●
            </span>
          )}
          <button
            type="button"
            className="tab-close"
            aria-label={`关闭 ${tab.title}`}
            onClick={(e) => {
              e.stopPropagation();
              props.onClose(tab.id);
            }}
          >
            ×
          </button>
        </div>
      ))}
      <button type="button" className="tab-new" aria-label="新建文档" title="新建文档" onClick={props.onNew}>
        ＋
      </button>
      {menu &&
        menuTab &&
        // Drawn into the page's body: its fixed place is one in the window.
        createPortal(
        <div ref={menuRef} className="context-menu" role="menu" style={{ left: menu.left, top: menu.top }}>
          <button type="button" role="menuitem" disabled={!menuTab.dirty} onClick={run(props.onSaveTab)}>
            保存
          </button>
          <button type="button" role="menuitem" onClick={run(props.onSaveAsTab)}>
            另存为…
          </button>
          {props.onOpenInNewWindowTab && (
            <button type="button" role="menuitem" onClick={run(props.onOpenInNewWindowTab)}>
              在新窗口打开
            </button>
          )}
          <button type="button" role="menuitem" onClick={run(props.onExportTab)}>
            导出…
          </button>
          <button type="button" role="menuitem" onClick={run(props.onPrintTab)}>
            打印 / 导出 PDF…
          </button>
          <div className="context-menu-divider" role="separator" />
          <button type="button" role="menuitem" onClick={run(props.onClose)}>
            关闭
          </button>
          <button type="button" role="menuitem" onClick={run(props.onCloseOthers)}>
            关闭其他标签页
          </button>
          <button type="button" role="menuitem" onClick={run(props.onCloseRight)}>
            关闭右侧标签页
          </button>
        </div>,
        document.body,
      )}
    </div>
  );
}
