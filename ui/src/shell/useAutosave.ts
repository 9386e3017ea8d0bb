// The autosave timer of the window: restarted whenever its settings change,
// absent while autosave is off.
import { useEffect, useRef } from 'react';
import { autosavePeriodMs, autosaveTick, type AutosaveDeps } from './autosave';
import type { UiPreferences } from '../common/preferences';

export function useAutosave(prefs: Pick<UiPreferences, 'autosave' | 'autosaveSeconds'>, deps: AutosaveDeps): void {
  const latest = useRef(deps);
  latest.current = deps;
  const period = autosavePeriodMs(prefs);
  useEffect(() => {
    if (period === null) return;
    const t = window.setInterval(() => void autosaveTick(latest.current), period);
    return () => window.clearInterval(t);
  }, [period]);
}
