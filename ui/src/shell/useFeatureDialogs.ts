// The dialogs whose state their feature keeps join the window's dialogs state
// while they show, so that the modal-open flag and the stacking order come
// from the one table of `modals.ts`. The flag follows before the browser
// paints, so no key typed after the dialog appeared slips past it.
import { useLayoutEffect } from 'react';
import { closeModal, openModal, type ModalsAction, type ModalsState } from './modals';
import type { Store } from '../common/store';
import { FEATURE_DIALOG_KINDS, type FeatureDialogs } from './composition';

export function useFeatureDialogs(modals: Store<ModalsState, ModalsAction>, dialogs: FeatureDialogs): void {
  const showing = FEATURE_DIALOG_KINDS.filter((k) => dialogs[k] != null).join(' ');
  useLayoutEffect(() => {
    const open = showing.split(' ');
    for (const kind of FEATURE_DIALOG_KINDS) modals.dispatch(open.includes(kind) ? openModal(kind, true) : closeModal(kind));
  }, [modals, showing]);
  useLayoutEffect(
    () => () => {
      for (const kind of FEATURE_DIALOG_KINDS) modals.dispatch(closeModal(kind));
    },
    [modals],
  );
}
