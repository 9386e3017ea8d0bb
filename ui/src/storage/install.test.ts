import { describe, expect, it } from 'vitest';
import { createDesktopPersistence, type DatabaseBridge } from './adapters';
import { withEarlyPreferences } from './install';

// The preference commands of the app database, answered in the order they are
// called (as the bridge answers them); every call is logged.
function prefsDb(stored: string | null) {
  const log: string[] = [];
  const prefs = new Map<string, string>(stored === null ? [] : [['ui', stored]]);
  const unused = () => Promise.reject('not used here');
  const db: DatabaseBridge = {
    dbPrefGet: async (k) => (log.push(`get ${k}`), prefs.get(k) ?? null),
    dbPrefSet: async (k, v) => (log.push(`set ${k}`), void prefs.set(k, v)),
    dbRecentAdd: unused,
    dbRecentList: unused,
    dbRecentRemove: unused,
    dbWorkspaceAdd: unused,
    dbRecoverySave: unused,
    dbRecoveryList: unused,
    dbRecoveryDelete: unused,
  };
  return { db, log };
}

describe('the stored preferences asked for with the first script', () => {
  it('the read leaves at once and the first load takes its answer; later loads read again', async () => {
    const { db, log } = prefsDb('{"theme":"night"}');
    const port = withEarlyPreferences(createDesktopPersistence(db, null));
    expect(log).toEqual(['get ui']);
    expect(await port.loadUiPreferences()).toBe('{"theme":"night"}');
    expect(log).toEqual(['get ui']);
    expect(await port.loadUiPreferences()).toBe('{"theme":"night"}');
    expect(log).toEqual(['get ui', 'get ui']);
  });

  it('a save before the first load is what the load sees', async () => {
    for (const stored of [null, '{"theme":"night"}']) {
      const { db, log } = prefsDb(stored);
      const port = withEarlyPreferences(createDesktopPersistence(db, null));
      port.saveUiPreferences('{"theme":"paper"}');
      expect(await port.loadUiPreferences()).toBe('{"theme":"paper"}');
      expect(log).toEqual(['get ui', 'set ui', 'get ui']);
    }
  });
});
