// What the appearance dialog shows and what its controls change: the
// preferences for the global theme, the style sheet and autosave, the tab's
// own theme for the override.
import type { AppearanceDialogProps } from '../appearance/AppearanceDialog';
import type { AppearanceApi } from '../appearance/useAppearance';
import type { UiPreferences } from '../common/preferences';

export function appearanceDialogProps(
  prefs: UiPreferences,
  setPrefs: (updater: (p: UiPreferences) => UiPreferences) => void,
  looks: AppearanceApi,
  hasTab: boolean,
): Omit<AppearanceDialogProps, 'onClose'> {
  return {
    docTheme: prefs.docTheme,
    override: looks.activeOverride,
    customCss: prefs.customCss,
    autosave: prefs.autosave,
    autosaveSeconds: prefs.autosaveSeconds,
    hasTab,
    onDocTheme: (id) => setPrefs((p) => ({ ...p, docTheme: id })),
    onOverride: looks.setActiveOverride,
    onCustomCss: (text) => setPrefs((p) => ({ ...p, customCss: text })),
    onAutosave: (change) => setPrefs((p) => ({ ...p, ...change })),
  };
}
