// The git sync of the window's workspace folder as a feature of the window:
// the settings dialog it keeps, and the panel's model (none outside the
// desktop shell or without a folder).
import { useEffect, useMemo, useState } from 'react';
import type { Feature } from '../common/feature';
import * as bridge from '../bridge/platform';
import { useStoreSelector } from '../common/store';
import { pageStorage } from '../storage/browserStorage';
import { createGitSyncController, type GitSyncController } from './controller';
import { gitStatusLabel, loadGitSyncSettings, saveGitSyncSettings } from './gitsync';
import type { GitPanelModel } from './GitSyncPanel';
import { GitSyncSettingsDialog } from './GitSyncSettingsDialog';

/** The git sync has no menu entry; its panel opens the settings. */
const NO_ACTIONS = {};

export interface GitSyncFeature extends Feature<Record<never, never>> {
  panel: GitPanelModel | null;
  controller: GitSyncController;
}

export function useGitSync(opts: {
  desktop: boolean;
  folder: string | null;
  windowId: string;
  bumpTreeRefresh(): void;
}): GitSyncFeature {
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

  const shown = desktop && s.folder !== null;
  // The dialog and the feature record are made anew only when what the dialog
  // shows changes, so the window's merged actions stay as they are meanwhile.
  const { dialogOpen, status, dialogBusy, dialogError } = s;
  const intervalMin = s.settings.intervalMin;
  const feature = useMemo(() => {
    const dialog =
      shown && dialogOpen ? (
        <GitSyncSettingsDialog
          key={s.folder}
          isRepo={status?.isRepo ?? false}
          branch={status?.branch ?? null}
          initialRemoteUrl={status?.remoteUrl ?? ''}
          initialIntervalMin={intervalMin}
          busy={dialogBusy}
          error={dialogError}
          onSave={(a, b, i) => void controller.saveGitSettings(a, b, i)}
          onClose={controller.closeSettings}
        />
      ) : null;
    return { actions: NO_ACTIONS, dialogs: { gitSettings: dialog } };
  }, [shown, dialogOpen, s.folder, status, intervalMin, dialogBusy, dialogError, controller]);

  if (!shown) return { ...feature, panel: null, controller };
  const panel: GitPanelModel = {
    isRepo: s.status?.isRepo ?? false,
    label: gitStatusLabel(s.status, s.syncing),
    syncing: s.syncing,
    lastMessage: s.last?.text ?? null,
    lastIsError: s.last?.isError ?? false,
    onSyncNow: () => void controller.runGitSync(false),
    onOpenSettings: controller.openSettings,
  };
  return { ...feature, panel, controller };
}
