// Chooses the adapters for this page (the app database on the desktop, the
// page's storage in a plain browser) and installs them for the controller.
import * as platform from '../bridge/platform';
import { installPersistence, type PersistencePort } from '../common/persistencePort';
import { createDesktopPersistence, createWebPersistence } from './adapters';
import { pageStorage } from './browserStorage';
import { defaultUiPreferences } from './preferencesCodec';
import { loadRecentFromBrowserStorage } from './recentCodec';

export function createPagePersistence(): PersistencePort {
  const storage = pageStorage();
  const base = platform.isDesktop() ? createDesktopPersistence(platform, storage) : createWebPersistence(storage);
  return {
    ...base,
    initialPreferences: () => defaultUiPreferences(storage),
    initialRecentPaths: () => loadRecentFromBrowserStorage(storage),
  };
}

/** The port with the stored preferences already asked for: the read leaves
 *  with the page's first script, before the first render, and the start-up
 *  sequence's first load takes its answer. A save made before that load drops
 *  the early answer, so the load reads again and sees the save. */
export function withEarlyPreferences(port: PersistencePort): PersistencePort {
  let early: Promise<string | null> | null = port.loadUiPreferences();
  return {
    ...port,
    loadUiPreferences() {
      const answer = early ?? port.loadUiPreferences();
      early = null;
      return answer;
    },
    saveUiPreferences(json) {
      early = null;
      port.saveUiPreferences(json);
    },
  };
}

export function installPagePersistence(): void {
  installPersistence(withEarlyPreferences(createPagePersistence()));
}
