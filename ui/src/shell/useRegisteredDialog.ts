// A dialog whose state its feature keeps joins the window's dialogs state
// while it shows, so that the modal-open flag and the stacking order come
// from the one table of `modals.ts`. The flag follows before the browser
// paints, so no key typed after the dialog appeared slips past it.
import { useLayoutEffect } from 'react';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import type { Store } from '../common/store';

export function useRegisteredDialog(
  modals: Store<ModalsState, ModalsAction>,
  kind: 'gitSettings' | 'uploadProgress',
  open: boolean,
): void {
  useLayoutEffect(() => {
    modals.dispatch(open ? openModal(kind, true) : closeModal(kind));
  }, [modals, kind, open]);
  useLayoutEffect(() => () => modals.dispatch(closeModal(kind)), [modals, kind]);
}
