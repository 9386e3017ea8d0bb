// The menu actions of the theme menu and the view switches for focus and
// typewriter mode; the controller merges them into its action map.
import type { MenuActions } from '../shell/menus';
import type { UiPreferences } from '../common/preferences';

type SetPrefs = (updater: (p: UiPreferences) => UiPreferences) => void;

export function appearanceActions(
  setPrefs: SetPrefs,
  openDialog: () => void,
): Required<Pick<MenuActions, 'toggleFocusMode' | 'toggleTypewriter' | 'setDocTheme' | 'appearance'>> {
  return {
    toggleFocusMode: () => setPrefs((p) => ({ ...p, focusMode: !p.focusMode })),
    toggleTypewriter: () => setPrefs((p) => ({ ...p, typewriter: !p.typewriter })),
    setDocTheme: (id) => setPrefs((p) => (p.docTheme === id ? p : { ...p, docTheme: id })),
    appearance: openDialog,
  };
}
