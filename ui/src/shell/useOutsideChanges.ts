// The watch for outside changes of the window (outsideChanges.ts): its 4 s
// timer from mounting on, and the clean-up after every change of the tab list.
import { useEffect, useState } from 'react';
import { createOutsideChanges, WATCH_INTERVAL_MS, type OutsideChanges, type OutsideChangesDeps } from './outsideChanges';

export function useOutsideChanges(deps: OutsideChangesDeps): OutsideChanges {
  const [watch] = useState(() => createOutsideChanges(deps));
  const { tabs } = deps;
  useEffect(() => {
    const t = window.setInterval(() => void watch.check(), WATCH_INTERVAL_MS);
    return () => window.clearInterval(t);
  }, [watch]);
  useEffect(() => {
    watch.forgetClosedTabs();
    return tabs.subscribe(() => watch.forgetClosedTabs());
  }, [watch, tabs]);
  return watch;
}
