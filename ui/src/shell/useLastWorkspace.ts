// Whenever the window's workspace folder changes to a folder, it is recorded
// among the workspaces and remembered for the next start. This is the one
// writer of the remembered folder; the persistence port owns its key.
import { useEffect } from 'react';
import type { PersistencePort } from '../common/persistencePort';
import type { ValueStore } from '../common/store';

export function useLastWorkspace(persistence: PersistencePort | null, workspace: ValueStore<string | null>): void {
  useEffect(() => {
    if (!persistence) return;
    let last = workspace.getState();
    return workspace.subscribe(() => {
      const next = workspace.getState();
      if (next === last) return;
      last = next;
      if (next) {
        persistence.addWorkspace(next);
        persistence.setLastWorkspace(next);
      }
    });
  }, [persistence, workspace]);
}
