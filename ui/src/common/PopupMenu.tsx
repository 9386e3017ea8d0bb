// A context menu at the pointer: kept inside the window for its expected
// size, closed by the dismiss hook, and isolated from the page behind it (a
// press inside never moves the editor's selection or focus, clicks and
// context-menu events stop here). Choosing an entry closes the menu first.
// It is drawn into the page's body, so that its fixed place is one in the
// window whatever box the component that opens it sits in.
import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { clampPopupPosition, useDismiss } from './popup';

export type PopupMenuItem =
  | { divider: true }
  | { divider?: false; label: string; danger?: boolean; disabled?: boolean; run: () => void };

export interface PopupMenuProps {
  x: number;
  y: number;
  /** The size the menu is expected to take, for keeping it inside the window. */
  width: number;
  height: number;
  className: string;
  items: PopupMenuItem[];
  onClose: () => void;
}

export function PopupMenu({ x, y, width, height, className, items, onClose }: PopupMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss([ref], true, onClose);
  const pos = clampPopupPosition(x, y, width, height);
  return createPortal(
    <div
      ref={ref}
      className={className}
      role="menu"
      style={{ left: pos.left, top: pos.top }}
      onMouseDown={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {items.map((item, i) =>
        item.divider ? (
          <div key={`d${i}`} className="tree-menu-divider" />
        ) : (
          <button
            key={item.label}
            type="button"
            role="menuitem"
            className={item.danger ? 'danger' : undefined}
            disabled={item.disabled}
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>,
    document.body,
  );
}
