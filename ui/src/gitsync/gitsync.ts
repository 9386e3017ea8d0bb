// Per-folder git sync settings, the panel's status line, commit messages and
// the lease that lets one window at a time synchronise a folder on schedule.
import { dbPrefGet, dbPrefSet, type GitStatus } from '../bridge/platform';
import { normalizePath } from '../bridge/paths';
import type { KeyValueStorage } from '../storage/browserStorage';

export interface GitSyncSettings {
  intervalMin: number;
}

/** The only intervals offered; a stored value outside them means off, so no
 *  stored number can make synchronisations run back to back. */
export const GIT_INTERVALS: readonly { value: number; label: string }[] = [
  { value: 0, label: '关闭（只手动同步）' },
  { value: 5, label: '每 5 分钟' },
  { value: 15, label: '每 15 分钟' },
  { value: 30, label: '每 30 分钟' },
  { value: 60, label: '每小时' },
];

export const DEFAULT_GIT_SYNC_SETTINGS: GitSyncSettings = { intervalMin: 0 };

export function parseInterval(value: unknown): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return GIT_INTERVALS.some((i) => i.value === n) ? (n as number) : 0;
}

export function parseGitSyncSettings(text: string | null): GitSyncSettings {
  if (text === null) return DEFAULT_GIT_SYNC_SETTINGS;
  try {
    const v = JSON.parse(text) as { intervalMin?: unknown } | null;
    return { intervalMin: parseInterval(v && typeof v === 'object' ? v.intervalMin : undefined) };
  } catch {
    return DEFAULT_GIT_SYNC_SETTINGS;
  }
}

const settingsKey = (folder: string) => 'gitsync:' + normalizePath(folder);

export async function loadGitSyncSettings(folder: string): Promise<GitSyncSettings> {
  try {
    return parseGitSyncSettings(await dbPrefGet(settingsKey(folder)));
  } catch {
    return DEFAULT_GIT_SYNC_SETTINGS;
  }
}

export async function saveGitSyncSettings(folder: string, settings: GitSyncSettings): Promise<void> {
  try {
    await dbPrefSet(settingsKey(folder), JSON.stringify({ intervalMin: parseInterval(settings.intervalMin) }));
  } catch {
    // a lost setting only means manual synchronisation
  }
}

export function gitStatusLabel(status: GitStatus | null, syncing: boolean): string {
  if (syncing) return '正在同步…';
  if (!status) return '读取仓库状态…';
  if (!status.isRepo) return '未启用 Git 同步';
  const parts: string[] = [];
  if (status.branch) parts.push(status.branch);
  if (!status.remoteUrl) parts.push('未设置远程');
  if (status.dirtyCount > 0) parts.push(`待提交 ${status.dirtyCount} 处`);
  if (status.ahead > 0) parts.push(`待推送 ${status.ahead}`);
  if (status.behind > 0) parts.push(`待拉取 ${status.behind}`);
  if (status.dirtyCount === 0 && status.ahead === 0 && status.behind === 0) parts.push('已同步');
  return parts.join(' · ');
}

export function syncCommitMessage(automatic: boolean, time: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  const stamp = `${time.getFullYear()}-${p(time.getMonth() + 1)}-${p(time.getDate())} ${p(time.getHours())}:${p(time.getMinutes())}`;
  return `${automatic ? '自动同步' : '手动同步'} ${stamp}（vantorel）`;
}

export const LEASE_MS = 25_000;
export const LEASE_RENEW_MS = 10_000;
const leaseKey = (folder: string) => 'vt-gitsync-lease:' + normalizePath(folder);

interface SyncLease {
  win: string;
  ts: number;
}

function readLease(storage: KeyValueStorage, folder: string): SyncLease | null | 'unreadable' {
  const text = storage.getItem(leaseKey(folder));
  if (text === null) return null;
  try {
    const v = JSON.parse(text) as SyncLease;
    return v && typeof v.win === 'string' && typeof v.ts === 'number' ? v : 'unreadable';
  } catch {
    return 'unreadable';
  }
}

/** True when this window may synchronise the folder on schedule now. */
export function acquireSyncLease(storage: KeyValueStorage | null, folder: string, win: string, now = Date.now()): boolean {
  if (!storage) return true;
  try {
    const held = readLease(storage, folder);
    if (held === 'unreadable') return true;
    if (held && held.win !== win && now - held.ts < LEASE_MS) return false;
    storage.setItem(leaseKey(folder), JSON.stringify({ win, ts: now }));
    const back = readLease(storage, folder);
    return back === 'unreadable' || back === null || back.win === win;
  } catch {
    return true;
  }
}

export function releaseSyncLease(storage: KeyValueStorage | null, folder: string, win: string): void {
  try {
    const held = storage ? readLease(storage, folder) : null;
    if (storage && held && held !== 'unreadable' && held.win === win) storage.removeItem(leaseKey(folder));
  } catch {
    // nothing to release
  }
}
