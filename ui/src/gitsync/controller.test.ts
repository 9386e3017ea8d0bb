import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GitStatus, SyncResult } from '../bridge/platform';
import type { KeyValueStorage } from '../storage/browserStorage';
import { createGitSyncController, STATUS_PENDING_MESSAGE, type GitSyncPorts } from './controller';
import { acquireSyncLease } from './gitsync';

const repo = (o: Partial<GitStatus> = {}): GitStatus => ({
  isRepo: true, branch: 'main', remoteUrl: 'https://example.com/r.git', dirtyCount: 0, ahead: 0, behind: 0, hasUpstream: true, ...o,
});

function memoryStorage(): KeyValueStorage {
  const data = new Map<string, string>();
  return { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
}

function ports(over: Partial<GitSyncPorts> = {}) {
  const calls: string[] = [];
  const saved = new Map<string, number>();
  const p: GitSyncPorts = {
    gitStatus: async (root) => (calls.push('status ' + root), repo()),
    gitSyncNow: async (root, message): Promise<SyncResult> => (calls.push(`sync ${root} ${message}`), { committed: true, pushed: true, pulled: true, summary: '已同步' }),
    gitSetRemote: async (root, url) => (calls.push(`remote ${root} ${url}`), repo({ remoteUrl: url })),
    gitInitRepo: async (root, url, branch) => {
      calls.push(`init ${root} ${url} ${branch}`);
      if (url === 'bad') throw new Error('远程仓库地址不合法');
      return repo({ remoteUrl: url, branch });
    },
    loadSettings: async (f) => ({ intervalMin: saved.get(f) ?? 0 }),
    saveSettings: async (f, s) => void saved.set(f, s.intervalMin),
    storage: memoryStorage(),
    windowId: 'w1',
    bumpTreeRefresh: vi.fn(),
    now: () => new Date(2025, 2, 3, 9, 5),
    ...over,
  };
  return { p, calls, saved };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const syncs = (calls: string[]) => calls.filter((c) => c.startsWith('sync'));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the schedule', () => {
  it('runs first 5 s after start, then every interval; a changed interval starts again; off means manual only', async () => {
    const { p, calls, saved } = ports();
    saved.set('/w', 15);
    const c = createGitSyncController(p);
    c.setFolder('/w');
    await flush();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(syncs(calls)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(syncs(calls)).toEqual(['sync /w 自动同步 2025-03-03 09:05（vantorel）']);
    expect(p.bumpTreeRefresh).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    expect(syncs(calls).length).toBe(2);
    await c.saveGitSettings('https://example.com/r.git', '', '30');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(syncs(calls).length).toBe(3);
    await c.saveGitSettings('https://example.com/r.git', '', '0');
    await vi.advanceTimersByTimeAsync(120 * 60_000);
    expect(syncs(calls).length).toBe(3);
    c.dispose();
  });

  it.each([
    ['not a repository', { gitStatus: async () => repo({ isRepo: false }) }, 15],
    ['a stored interval that is not offered', {}, 1],
  ])('no schedule for %s', async (_n, over, interval) => {
    const { p, calls, saved } = ports(over);
    saved.set('/w', interval);
    const c = createGitSyncController(p);
    c.setFolder('/w');
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(syncs(calls)).toEqual([]);
    c.dispose();
  });

  it('another window holding a fresh lease keeps automatic runs out; manual runs go on', async () => {
    const { p, calls, saved } = ports();
    saved.set('/w', 5);
    acquireSyncLease(p.storage, '/w', 'other', Date.now());
    const c = createGitSyncController(p);
    c.setFolder('/w');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(syncs(calls)).toEqual([]);
    await c.runGitSync(false);
    expect(syncs(calls)).toEqual(['sync /w 手动同步 2025-03-03 09:05（vantorel）']);
    c.dispose();
  });

  it('scheduled runs ask the host to leave a standing conflict alone; the sync button always tries', async () => {
    const conflict = '同步冲突：本地与远程修改了相同内容，已取消本次同步，请在该文件夹手动处理冲突后重试。';
    const scheduled: boolean[] = [];
    const { p, saved } = ports({
      gitSyncNow: async (_root, _message, isScheduled) => {
        scheduled.push(isScheduled);
        throw new Error(conflict);
      },
    });
    saved.set('/w', 5);
    const c = createGitSyncController(p);
    c.setFolder('/w');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(scheduled).toEqual([true]);
    expect(c.store.getState().last).toEqual({ text: conflict, isError: true });
    await c.runGitSync(false);
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(scheduled).toEqual([true, false, true]);
    c.dispose();
  });
});

describe('answers and settings', () => {
  it('drops the answer of a folder left during its synchronisation', async () => {
    let finish: (r: SyncResult) => void = () => {};
    const { p } = ports({ gitSyncNow: () => new Promise((r) => (finish = r)) });
    const c = createGitSyncController(p);
    c.setFolder('/a');
    await flush();
    const run = c.runGitSync(false);
    expect(c.store.getState().syncing).toBe(true);
    c.setFolder('/b');
    finish({ committed: false, pushed: false, pulled: true, summary: 'old' });
    await run;
    expect(c.store.getState()).toMatchObject({ folder: '/b', last: null, syncing: false });
    expect(p.bumpTreeRefresh).not.toHaveBeenCalled();
  });

  it('a second run while one is going does nothing; a failure is shown as an error', async () => {
    let fail: (e: Error) => void = () => {};
    const { p } = ports({ gitSyncNow: () => new Promise((_r, j) => (fail = j)) });
    const c = createGitSyncController(p);
    c.setFolder('/a');
    await flush();
    const run = c.runGitSync(false);
    await c.runGitSync(false);
    fail(new Error('推送失败：rejected'));
    await run;
    expect(c.store.getState().last).toEqual({ text: '推送失败：rejected', isError: true });
  });

  it('settings: unchanged address runs nothing, a new folder is initialised with main, a refusal keeps the dialog', async () => {
    const { p, calls, saved } = ports();
    const c = createGitSyncController(p);
    c.setFolder('/r');
    await flush();
    calls.length = 0;
    c.openSettings();
    await c.saveGitSettings(' https://example.com/r.git ', 'dev', '15');
    expect(calls.filter((x) => !x.startsWith('status'))).toEqual([]);
    expect(c.store.getState()).toMatchObject({ dialogOpen: false, last: { text: 'Git 同步设置已保存', isError: false }, settings: { intervalMin: 15 } });
    c.dispose();

    const n = ports({ gitStatus: async () => repo({ isRepo: false, branch: '', remoteUrl: '' }) });
    const d = createGitSyncController(n.p);
    d.setFolder('/n');
    await flush();
    d.openSettings();
    await d.saveGitSettings('bad', '  ', '5');
    expect(d.store.getState()).toMatchObject({ dialogOpen: true, dialogError: '远程仓库地址不合法', dialogBusy: false });
    expect(n.saved.has('/n')).toBe(false);
    await d.saveGitSettings('https://example.com/n.git', ' ', '7');
    expect(n.calls).toContain('init /n https://example.com/n.git main');
    expect(d.store.getState()).toMatchObject({ dialogOpen: false, last: { text: '已初始化仓库并保存设置' }, settings: { intervalMin: 0 } });
    expect(n.saved.get('/n')).toBe(0);
    expect(saved.get('/r')).toBe(15);
    d.dispose();
  });

  it('opening the settings before the first status shows a message instead', async () => {
    let answer: (s: GitStatus) => void = () => {};
    const { p } = ports({ gitStatus: () => new Promise((r) => (answer = r)) });
    const c = createGitSyncController(p);
    c.setFolder('/a');
    c.openSettings();
    expect(c.store.getState()).toMatchObject({ dialogOpen: false, last: { text: STATUS_PENDING_MESSAGE, isError: false } });
    answer(repo());
    await flush();
    c.openSettings();
    expect(c.store.getState().dialogOpen).toBe(true);
  });
});
