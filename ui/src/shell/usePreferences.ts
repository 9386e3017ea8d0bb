// The window's interface preferences, in a store: the defaults until the
// stored copy is loaded at start-up, then saved 400 ms after the last change.
// Flows read the current preferences from the store when they run; the
// controller renders from the value it selects.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PersistencePort } from '../common/persistencePort';
import { preferencesText } from '../storage/preferencesCodec';
import { DEFAULT_UI_PREFERENCES, parseStoredPreferences, type UiPreferences } from '../common/preferences';
import { createValueStore, useStoreSelector, type ValueStore } from '../common/store';

export const PREFS_SAVE_DELAY_MS = 400;

export interface PreferencesApi {
  /** The preferences as they stand; flows read it when they run. */
  store: ValueStore<UiPreferences>;
  prefs: UiPreferences;
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
  /** Start-up: merges the stored copy over the current preferences and
   *  turns saving on (also when nothing was stored or it did not parse). */
  loadStored(cancelled: () => boolean): Promise<void>;
}

const whole = <T,>(v: T) => v;

export function usePreferences(persistence: PersistencePort | null): PreferencesApi {
  const [store] = useState(() => createValueStore<UiPreferences>(persistence?.initialPreferences?.() ?? DEFAULT_UI_PREFERENCES));
  const prefs = useStoreSelector(store, whole);
  // Changes are saved once loading has ended; before, they wait for it.
  const loaded = useRef(false);
  const timer = useRef<number | undefined>(undefined);

  const scheduleSave = useCallback(() => {
    if (!persistence) return;
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => persistence.saveUiPreferences(preferencesText(store.getState())), PREFS_SAVE_DELAY_MS);
  }, [persistence, store]);

  useEffect(() => {
    const stop = store.subscribe(() => {
      if (loaded.current) scheduleSave();
    });
    return () => {
      stop();
      window.clearTimeout(timer.current);
    };
  }, [store, scheduleSave]);

  const setPrefs = useCallback((updater: (p: UiPreferences) => UiPreferences) => store.dispatch(updater(store.getState())), [store]);

  const loadStored = useCallback(
    async (cancelled: () => boolean) => {
      let read = false;
      if (persistence) {
        try {
          const text = await persistence.loadUiPreferences();
          if (cancelled()) return;
          if (text !== null) {
            read = true;
            const current = store.getState();
            store.dispatch(parseStoredPreferences(current, text) ?? current);
          }
        } catch {
          /* ignored */
        }
      }
      if (cancelled()) return;
      loaded.current = true;
      // Only a stored copy that was read is saved back as it now stands;
      // otherwise saving starts with the next change.
      if (read) scheduleSave();
    },
    [persistence, store, scheduleSave],
  );

  return { store, prefs, setPrefs, loadStored };
}
