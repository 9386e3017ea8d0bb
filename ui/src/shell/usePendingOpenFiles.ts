// Files handed over by later starts of the program: window "main" of the
// desktop listens for the host's event and opens each queued path in order.
import { useEffect, useRef } from 'react';
import { shellEvents, shellWindow } from './windowShell';

export const PENDING_EVENT = 'pending-open-files';

export function usePendingOpenFiles(
  desktop: boolean,
  takePendingOpenFiles: () => Promise<string[]>,
  openDocument: (path: string) => Promise<void>,
): void {
  // The subscription is made once; each event uses the latest callbacks.
  const calls = useRef({ takePendingOpenFiles, openDocument });
  calls.current = { takePendingOpenFiles, openDocument };
  useEffect(() => {
    const w = shellWindow();
    const ev = shellEvents();
    if (!desktop || !w || !ev || w.label !== 'main') return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    ev.listen(PENDING_EVENT, () => {
      void (async () => {
        try {
          const paths = await calls.current.takePendingOpenFiles();
          for (const p of paths) await calls.current.openDocument(p);
        } catch {
          /* ignored */
        }
      })();
    })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [desktop]);
}
