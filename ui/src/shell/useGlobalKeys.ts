// The page-wide key handler that runs the shortcuts, installed for the
// controller's lifetime and again when what it calls changes; and the
// suppression of the web view's own context menu outside text fields.
import { useEffect } from 'react';
import { handleGlobalKey, type ShortcutActionId, type ShortcutOverrides } from './shortcuts';

export function useGlobalKeys(
  actions: Partial<Record<ShortcutActionId, () => void>>,
  hasActiveTab: boolean,
  overrides: ShortcutOverrides,
  modalOpen: () => boolean,
  find?: { open: boolean; close: () => void },
): void {
  const findOpen = find?.open ?? false;
  const closeFind = find?.close;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      handleGlobalKey(e, { modalOpen: modalOpen(), findOpen, closeFind, hasActiveTab, overrides, actions });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [actions, hasActiveTab, overrides, modalOpen, findOpen, closeFind]);

  useEffect(() => {
    // Only text fields keep the web view's own context menu.
    const onContext = (e: MouseEvent) => {
      const t = e.target as HTMLElement | null;
      if (!t?.closest?.('input, textarea')) e.preventDefault();
    };
    document.addEventListener('contextmenu', onContext);
    return () => document.removeEventListener('contextmenu', onContext);
  }, []);
}
