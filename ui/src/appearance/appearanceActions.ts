// The menu actions of the theme menu and the view switches for focus and
// typewriter mode; the controller merges them into its action map.
import type { Feature } from '../common/feature';
import type { UiPreferences } from '../common/preferences';

export interface AppearanceActions {
  toggleFocusMode(): void;
  toggleTypewriter(): void;
  setDocTheme(id: string): void;
  appearance(): void;
}

type SetPrefs = (updater: (p: UiPreferences) => UiPreferences) => void;

export function appearanceActions(
  setPrefs: SetPrefs,
  openDialog: () => void,
): AppearanceActions {
  return {
    toggleFocusMode: () => setPrefs((p) => ({ ...p, focusMode: !p.focusMode })),
    toggleTypewriter: () => setPrefs((p) => ({ ...p, typewriter: !p.typewriter })),
    setDocTheme: (id) => setPrefs((p) => (p.docTheme === id ? p : { ...p, docTheme: id })),
    appearance: openDialog,
  };
}

/** The appearance as a feature of the window (its dialog lives in the
 *  window's dialogs state; `openDialog` opens it there). */
export function appearanceFeature(setPrefs: SetPrefs, openDialog: () => void): Feature<AppearanceActions> {
  return { actions: appearanceActions(setPrefs, openDialog) };
}
