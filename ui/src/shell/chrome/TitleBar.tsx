// The window's own title bar (the windows have no system decorations): app
// mark, document name, and the window buttons in desktop mode.
import type { ReactNode } from 'react';
import { shellWindow } from '../windowShell';

export interface TitleBarProps {
  docTitle: string;
  dirty: boolean;
  desktop: boolean;
}

function ignore(p: Promise<unknown> | undefined) {
  // Window calls are not reported when they fail.
  p?.catch(() => undefined);
}

/** How far the pointer moves with the button held before the window moves.
 *  A press alone starts nothing, so the second press of a double-click still
 *  reaches the page. */
export const DRAG_THRESHOLD_PX = 4;

export function TitleBar({ docTitle, dirty, desktop }: TitleBarProps) {
  const onMouseDown = (e: React.MouseEvent) => {
    // Only the free area of the bar drags the window, not its children.
    if (e.button !== 0 || e.target !== e.currentTarget || e.detail > 1) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const stop = () => {
      window.removeEventListener('mousemove', onMove, true);
      window.removeEventListener('mouseup', stop, true);
      window.removeEventListener('blur', stop);
    };
    const onMove = (m: MouseEvent) => {
      if ((m.buttons & 1) === 0) {
        stop();
        return;
      }
      if (Math.max(Math.abs(m.clientX - x0), Math.abs(m.clientY - y0)) < DRAG_THRESHOLD_PX) return;
      stop();
      ignore(shellWindow()?.startDragging());
    };
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('mouseup', stop, true);
    window.addEventListener('blur', stop);
  };
  const onDoubleClick = (e: React.MouseEvent) => {
    if (e.target !== e.currentTarget) return;
    ignore(shellWindow()?.toggleMaximize());
  };
  const toggleMax = async () => {
    const w = shellWindow();
    if (!w) return;
    try {
      if (await w.isMaximized()) await w.unmaximize();
      else await w.maximize();
    } catch {
      /* not reported */
    }
  };
  return (
    <header className="titlebar" data-drag-region="" onMouseDown={onMouseDown} onDoubleClick={onDoubleClick}>
      <span className="titlebar-mark">M</span>
      <span className="titlebar-name">
        {docTitle}
        {dirty && (
          <span className="titlebar-dirty" title="未保存">
            {' ●'}
          </span>
        )}
        <span className="titlebar-app"> — vantorel</span>
      </span>
      {desktop && (
        <span className="titlebar-buttons">
          <WindowButton label="最小化" onClick={() => ignore(shellWindow()?.minimize())}>
            <path d="M0 5 H10" stroke="currentColor" strokeWidth="1" fill="none" />
          </WindowButton>
          <WindowButton label="最大化或还原" onClick={() => void toggleMax()}>
            <rect x="0.5" y="0.5" width="9" height="9" stroke="currentColor" strokeWidth="1" fill="none" />
          </WindowButton>
          <WindowButton label="关闭" className="win-close" onClick={() => ignore(shellWindow()?.close())}>
            <path d="M0 0 L10 10 M10 0 L0 10" stroke="currentColor" strokeWidth="1" fill="none" />
          </WindowButton>
        </span>
      )}
    </header>
  );
}

/** A window button: its label is both the accessible name and the tooltip;
 *  the children draw its 10 × 10 glyph. */
function WindowButton(props: { label: string; className?: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={props.className ? `win-btn ${props.className}` : 'win-btn'}
      aria-label={props.label}
      title={props.label}
      onClick={props.onClick}
    >
      <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
        {props.children}
      </svg>
    </button>
  );
}
