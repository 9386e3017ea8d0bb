// Placement and dismissal rules shared by every popup of the window: context
// menus, menus of the file tree and the editor, and the drop-down select.
import { useEffect, type RefObject } from 'react';
import { useEscapeLayer } from './escapeLayers';

/** Keeps a popup of the given size inside the window: 4 px from the left and
 *  top edges, 8 px from the right and bottom edges; when it does not fit the
 *  left/top margin wins. */
export function clampPopupPosition(
  x: number,
  y: number,
  width: number,
  height: number,
): { left: number; top: number } {
  const left = Math.max(4, Math.min(x, window.innerWidth - width - 8));
  const top = Math.max(4, Math.min(y, window.innerHeight - height - 8));
  return { left, top };
}

function isInside(refs: RefObject<Element | null>[], target: EventTarget | null): boolean | null {
  if (!(target instanceof Node)) return null; // not a page node: never closes
  const mounted = refs.map((r) => r.current).filter((el): el is Element => !!el);
  if (mounted.length === 0) return null;
  return mounted.some((el) => el.contains(target));
}

/** While `open`, calls `onClose` on a press or context-menu event outside all
 *  mounted `refs`, on Escape (as the newest Escape layer), on a scroll
 *  outside them and when the window loses focus. */
export function useDismiss(
  refs: RefObject<Element | null>[],
  open: boolean,
  onClose: () => void,
): void {
  useEscapeLayer(open, onClose);
  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      if (isInside(refs, e.target) === false) onClose();
    };
    const onBlur = () => onClose();
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('contextmenu', outside, true);
    document.addEventListener('scroll', outside, true);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      document.removeEventListener('contextmenu', outside, true);
      document.removeEventListener('scroll', outside, true);
      window.removeEventListener('blur', onBlur);
    };
    // refs are stable objects; the listeners follow open and onClose
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, onClose]);
}

export const DROPDOWN_ROW = 31;
export const DROPDOWN_PAD = 8;
export const DROPDOWN_MAX = 264;
export const DROPDOWN_MIN = 80;

export interface DropdownPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
  upwards: boolean;
}

/** Where the list of a drop-down opens, computed from its button's rectangle. */
export function dropdownPlacement(
  rect: { left: number; top: number; bottom: number; width: number },
  optionCount: number,
  viewport: { width: number; height: number } = { width: window.innerWidth, height: window.innerHeight },
): DropdownPlacement {
  const wanted = Math.min(DROPDOWN_MAX, optionCount * DROPDOWN_ROW + DROPDOWN_PAD);
  const below = viewport.height - rect.bottom - 8;
  const above = rect.top - 8;
  const upwards = below < wanted && above > below;
  const maxHeight = Math.max(DROPDOWN_MIN, Math.min(DROPDOWN_MAX, upwards ? above : below));
  const used = Math.min(wanted, maxHeight);
  const left = Math.max(4, Math.min(rect.left, viewport.width - rect.width - 4));
  const top = upwards ? Math.max(4, rect.top - used - 4) : rect.bottom + 4;
  return { left, top, width: rect.width, maxHeight, upwards };
}
