// The git sync of the window's workspace folder, for the controller: the
// panel's model (none outside the desktop shell or without a folder) and the
// settings dialog.
import { useEffect, useState, type ReactElement } from 'react';
import * as bridge from '../bridge/platform';
import { useStoreSelector } from '../common/store';
import { pageStorage } from '../storage/browserStorage';
import { createGitSyncController, type GitSyncController } from './controller';
import { gitStatusLabel, loadGitSyncSettings, saveGitSyncSettings } from './gitsync';
import type { GitPanelModel } from './GitSyncPanel';
import { GitSyncSettingsDialog } from './GitSyncSettingsDialog';

export function useGitSync(opts: {
  desktop: boolean;
  folder: string | null;
  windowId: string;
  bumpTreeRefresh(): void;
}): { panel: GitPanelModel | null; dialog: ReactElement | null; controller: GitSyncController } {
  const { desktop, folder, windowId, bumpTreeRefresh } = opts;
  const [controller] = useState(() =>
    createGitSyncController({
      gitStatus: bridge.gitStatus,
      gitSyncNow: bridge.gitSyncNow,
      gitSetRemote: bridge.gitSetRemote,
      gitInitRepo: bridge.gitInitRepo,
      loadSettings: loadGitSyncSettings,
      saveSettings: saveGitSyncSettings,
      storage: pageStorage(),
      windowId,
      bumpTreeRefresh,
    }),
  );
  const s = useStoreSelector(controller.store, (x) => x);

  useEffect(() => {
    controller.setFolder(desktop ? folder : null);
  }, [controller, desktop, folder]);
  useEffect(() => () => controller.dispose(), [controller]);

  if (!desktop || !s.folder) return { panel: null, dialog: null, controller };
  const panel: GitPanelModel = {
    isRepo: s.status?.isRepo ?? false,
    label: gitStatusLabel(s.status, s.syncing),
    syncing: s.syncing,
    lastMessage: s.last?.text ?? null,
    lastIsError: s.last?.isError ?? false,
    onSyncNow: () => void controller.runGitSync(false),
    onOpenSettings: controller.openSettings,
  };
  const dialog = s.dialogOpen ? (
    <GitSyncSettingsDialog
      key={s.folder}
      isRepo={s.status?.isRepo ?? false}
      branch={s.status?.branch ?? null}
      initialRemoteUrl={s.status?.remoteUrl ?? ''}
      initialIntervalMin={s.settings.intervalMin}
      busy={s.dialogBusy}
      error={s.dialogError}
      onSave={(a, b, i) => void controller.saveGitSettings(a, b, i)}
      onClose={controller.closeSettings}
    />
  ) : null;
  return { panel, dialog, controller };
}
