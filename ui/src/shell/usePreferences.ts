// The window's interface preferences: the defaults until the stored copy is
// loaded at start-up, then saved 400 ms after the last change.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PersistencePort } from '../common/persistencePort';
import { preferencesText } from '../storage/preferencesCodec';
import { DEFAULT_UI_PREFERENCES, parseStoredPreferences, type UiPreferences } from '../common/preferences';

export const PREFS_SAVE_DELAY_MS = 400;

export interface PreferencesApi {
  prefs: UiPreferences;
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
  /** Start-up: merges the stored copy over the current preferences and
   *  turns saving on (also when nothing was stored or it did not parse). */
  loadStored(cancelled: () => boolean): Promise<void>;
}

export function usePreferences(persistence: PersistencePort | null): PreferencesApi {
  const [prefs, setPrefsState] = useState<UiPreferences>(
    () => persistence?.initialPreferences?.() ?? DEFAULT_UI_PREFERENCES,
  );
  const [loaded, setLoaded] = useState(false);
  // Whether the preferences as they stand when loading ends are saved: only
  // when a stored copy was read; otherwise saving starts with the next change.
  const saveLoaded = useRef(false);

  useEffect(() => {
    if (!loaded || !persistence) return;
    if (!saveLoaded.current) {
      saveLoaded.current = true;
      return;
    }
    const text = preferencesText(prefs);
    const t = window.setTimeout(() => persistence.saveUiPreferences(text), PREFS_SAVE_DELAY_MS);
    return () => window.clearTimeout(t);
  }, [prefs, loaded, persistence]);

  const setPrefs = useCallback((updater: (p: UiPreferences) => UiPreferences) => setPrefsState(updater), []);

  const loadStored = useCallback(
    async (cancelled: () => boolean) => {
      if (persistence) {
        try {
          const text = await persistence.loadUiPreferences();
          if (cancelled()) return;
          if (text !== null) {
            saveLoaded.current = true;
            setPrefsState((p) => parseStoredPreferences(p, text) ?? p);
          }
        } catch {
          /* ignored */
        }
      }
      if (cancelled()) return;
      setLoaded(true);
    },
    [persistence],
  );

  return { prefs, setPrefs, loadStored };
}
