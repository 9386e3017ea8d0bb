// Chooses the adapters for this page (the app database on the desktop, the
// page's storage in a plain browser) and installs them for the controller.
import * as platform from '../bridge/platform';
import { installPersistence, type PersistencePort } from '../shell/persistencePort';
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

export function installPagePersistence(): void {
  installPersistence(createPagePersistence());
}
