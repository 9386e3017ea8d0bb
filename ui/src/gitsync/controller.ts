// The window's git sync of its workspace folder: status, settings, running
// state, the last message and the scheduled synchronisation. Every answer is
// checked against the folder current when it arrives; answers for a folder
// that is no longer shown are dropped.
import type { GitStatus, SyncResult } from '../bridge/platform';
import { createValueStore, type ValueStore } from '../common/store';
import type { KeyValueStorage } from '../storage/browserStorage';
import {
  acquireSyncLease,
  DEFAULT_GIT_SYNC_SETTINGS,
  LEASE_RENEW_MS,
  parseInterval,
  releaseSyncLease,
  syncCommitMessage,
  type GitSyncSettings,
} from './gitsync';

export const FIRST_RUN_MS = 5_000;
export const STATUS_PENDING_MESSAGE = '正在读取仓库状态，请稍候再打开设置';

export interface GitSyncState {
  folder: string | null;
  status: GitStatus | null;
  settings: GitSyncSettings;
  syncing: boolean;
  last: { text: string; isError: boolean } | null;
  dialogOpen: boolean;
  dialogBusy: boolean;
  dialogError: string | null;
}

export interface GitSyncPorts {
  gitStatus(root: string): Promise<GitStatus>;
  /** `scheduled` runs leave a standing conflict alone (the host checks that nothing changed). */
  gitSyncNow(root: string, message: string, scheduled: boolean): Promise<SyncResult>;
  gitSetRemote(root: string, remoteUrl: string): Promise<GitStatus>;
  gitInitRepo(root: string, remoteUrl: string, branch: string): Promise<GitStatus>;
  loadSettings(folder: string): Promise<GitSyncSettings>;
  saveSettings(folder: string, settings: GitSyncSettings): Promise<void>;
  storage: KeyValueStorage | null;
  windowId: string;
  bumpTreeRefresh(): void;
  now?: () => Date;
}

const INITIAL: GitSyncState = {
  folder: null,
  status: null,
  settings: DEFAULT_GIT_SYNC_SETTINGS,
  syncing: false,
  last: null,
  dialogOpen: false,
  dialogBusy: false,
  dialogError: null,
};

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export interface GitSyncController {
  store: ValueStore<GitSyncState>;
  setFolder(folder: string | null): void;
  refreshGitStatus(folder: string): Promise<void>;
  runGitSync(automatic: boolean): Promise<void>;
  saveGitSettings(address: string, branch: string, interval: number | string): Promise<void>;
  openSettings(): void;
  closeSettings(): void;
  /** Stops the schedule for good (the window goes away). */
  dispose(): void;
}

export function createGitSyncController(ports: GitSyncPorts): GitSyncController {
  const store = createValueStore<GitSyncState>(INITIAL);
  const get = () => store.getState();
  const set = (patch: Partial<GitSyncState>) => store.dispatch({ ...get(), ...patch });
  let inProgress = false;
  let loadSeq = 0;
  let schedule: { key: string; stop: () => void } | null = null;
  const isCurrent = (folder: string) => get().folder === folder;

  function updateSchedule() {
    const { folder, settings, status } = get();
    const interval = parseInterval(settings.intervalMin);
    const key = folder && interval > 0 && status?.isRepo ? `${folder}\n${interval}` : '';
    if (schedule?.key === key) return;
    schedule?.stop();
    schedule = null;
    if (!key || !folder) return;
    const take = () => acquireSyncLease(ports.storage, folder, ports.windowId);
    take();
    const renew = setInterval(take, LEASE_RENEW_MS);
    const first = setTimeout(() => void api.runGitSync(true), FIRST_RUN_MS);
    const every = setInterval(() => void api.runGitSync(true), interval * 60_000);
    schedule = {
      key,
      stop: () => {
        clearInterval(renew);
        clearTimeout(first);
        clearInterval(every);
        releaseSyncLease(ports.storage, folder, ports.windowId);
      },
    };
  }

  const api: GitSyncController = {
    store,

    setFolder(folder) {
      if (get().folder === folder) return;
      store.dispatch({ ...INITIAL, folder, syncing: get().syncing });
      updateSchedule();
      if (!folder) return;
      const seq = ++loadSeq;
      void ports.loadSettings(folder).then((settings) => {
        if (seq === loadSeq && isCurrent(folder)) {
          set({ settings });
          updateSchedule();
        }
      });
      void api.refreshGitStatus(folder);
    },

    async refreshGitStatus(folder) {
      let status: GitStatus | null;
      try {
        status = await ports.gitStatus(folder);
      } catch {
        status = null;
      }
      if (!isCurrent(folder)) return;
      set({ status });
      updateSchedule();
    },

    async runGitSync(automatic) {
      const folder = get().folder;
      if (!folder || inProgress) return;
      if (automatic && !acquireSyncLease(ports.storage, folder, ports.windowId)) return;
      inProgress = true;
      set({ syncing: true });
      try {
        const result = await ports.gitSyncNow(folder, syncCommitMessage(automatic, ports.now?.()), automatic);
        if (isCurrent(folder)) {
          set({ last: { text: result.summary, isError: false } });
          if (result.pulled) ports.bumpTreeRefresh();
        }
      } catch (e) {
        if (isCurrent(folder)) set({ last: { text: errorText(e), isError: true } });
      } finally {
        inProgress = false;
        set({ syncing: false });
        if (isCurrent(folder)) void api.refreshGitStatus(folder);
      }
    },

    async saveGitSettings(address, branch, interval) {
      const folder = get().folder;
      if (!folder) return;
      const url = address.trim();
      const initialBranch = branch.trim() || 'main';
      const intervalMin = parseInterval(interval);
      set({ dialogBusy: true, dialogError: null });
      const { status } = get();
      let answered: GitStatus | null = null;
      let initialised = false;
      try {
        if (status?.isRepo) {
          if (url !== (status.remoteUrl ?? '')) answered = await ports.gitSetRemote(folder, url);
        } else {
          answered = await ports.gitInitRepo(folder, url, initialBranch);
          initialised = true;
        }
      } catch (e) {
        if (isCurrent(folder)) set({ dialogError: errorText(e), dialogBusy: false });
        return;
      }
      await ports.saveSettings(folder, { intervalMin });
      if (!isCurrent(folder)) return;
      set({
        settings: { intervalMin },
        dialogOpen: false,
        dialogBusy: false,
        last: { text: initialised ? '已初始化仓库并保存设置' : 'Git 同步设置已保存', isError: false },
        ...(answered ? { status: answered } : {}),
      });
      updateSchedule();
      if (!answered) void api.refreshGitStatus(folder);
    },

    openSettings() {
      const folder = get().folder;
      if (!folder) return;
      if (get().status === null) {
        set({ last: { text: STATUS_PENDING_MESSAGE, isError: false } });
        void api.refreshGitStatus(folder);
        return;
      }
      set({ dialogError: null, dialogOpen: true });
    },

    closeSettings() {
      if (!get().dialogBusy) set({ dialogOpen: false });
    },

    dispose() {
      schedule?.stop();
      schedule = null;
    },
  };
  return api;
}
