// The window's appearance state: the per-tab theme overrides (memory only,
// dropped with their tab) and the effect that puts the effective theme and
// the custom style sheet on the page.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { applyCustomCss, applyDocumentTheme } from './applyTheme';
import { effectiveThemeId } from './themes';

export interface AppearanceApi {
  /** The active tab's override, or null. */
  activeOverride: string | null;
  /** The theme the window shows now. */
  effectiveTheme: string;
  /** Sets (id) or removes (null) the active tab's override; nothing without an active tab. */
  setActiveOverride(id: string | null): void;
  /** The theme of a tab as it stands now: its override, else the preferred theme. */
  themeOf(tabId: string): string;
}

const NO_OVERRIDES: ReadonlyMap<string, string> = new Map();

/**
 * @param tabIds the ids of the open tabs, in any order
 * @param activeId the active tab, or null
 */
export function useAppearance(
  tabIds: readonly string[],
  activeId: string | null,
  docTheme: string,
  customCss: string,
): AppearanceApi {
  const [overrides, setOverrides] = useState<ReadonlyMap<string, string>>(NO_OVERRIDES);

  // A closed tab's override is forgotten.
  const open = tabIds.join('\n');
  const stale = [...overrides.keys()].some((id) => !tabIds.includes(id));
  useLayoutEffect(() => {
    if (!stale) return;
    const ids = new Set(open.split('\n'));
    setOverrides((m) => new Map([...m].filter(([id]) => ids.has(id))));
  }, [stale, open]);

  const effectiveTheme = effectiveThemeId(overrides, activeId, docTheme);
  const current = useRef({ overrides, docTheme });
  current.current = { overrides, docTheme };
  const themeOf = useCallback((tabId: string) => effectiveThemeId(current.current.overrides, tabId, current.current.docTheme), []);
  useLayoutEffect(() => applyDocumentTheme(effectiveTheme), [effectiveTheme]);
  useLayoutEffect(() => void applyCustomCss(customCss), [customCss]);

  const setActiveOverride = useCallback(
    (id: string | null) => {
      if (activeId === null) return;
      setOverrides((m) => {
        const next = new Map(m);
        if (id === null) next.delete(activeId);
        else next.set(activeId, id);
        return next;
      });
    },
    [activeId],
  );

  return { activeOverride: activeId !== null ? overrides.get(activeId) ?? null : null, effectiveTheme, setActiveOverride, themeOf };
}
