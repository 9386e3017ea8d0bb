import { describe, expect, it } from 'vitest';
import type { GitStatus } from '../bridge/platform';
import type { KeyValueStorage } from '../storage/browserStorage';
import { acquireSyncLease, gitStatusLabel, LEASE_MS, parseGitSyncSettings, parseInterval, releaseSyncLease, syncCommitMessage } from './gitsync';

const repo = (o: Partial<GitStatus> = {}): GitStatus => ({
  isRepo: true, branch: 'main', remoteUrl: 'https://example.com/r.git', dirtyCount: 0, ahead: 0, behind: 0, hasUpstream: true, ...o,
});

describe('gitStatusLabel', () => {
  it.each([
    [repo({ dirtyCount: 2, behind: 1 }), false, 'main · 待提交 2 处 · 待拉取 1'],
    [repo(), false, 'main · 已同步'],
    [repo({ remoteUrl: null, ahead: 3 }), false, 'main · 未设置远程 · 待推送 3'],
    [repo({ branch: null, remoteUrl: '' }), false, '未设置远程 · 已同步'],
    [repo({ isRepo: false }), false, '未启用 Git 同步'],
    [null, false, '读取仓库状态…'],
    [repo(), true, '正在同步…'],
    [null, true, '正在同步…'],
  ])('%j syncing=%s', (status, syncing, label) => expect(gitStatusLabel(status, syncing)).toBe(label));
});

describe('syncCommitMessage', () => {
  it.each([
    [false, new Date(2025, 2, 3, 9, 5), '手动同步 2025-03-03 09:05（vantorel）'],
    [true, new Date(2024, 11, 31, 23, 59, 59), '自动同步 2024-12-31 23:59（vantorel）'],
  ])('automatic=%s', (auto, time, msg) => expect(syncCommitMessage(auto, time)).toBe(msg));
});

describe('interval', () => {
  it.each([
    [null, 0],
    ['not json', 0],
    ['{"intervalMin":15}', 15],
    ['{"intervalMin":60,"x":1}', 60],
    ['{"intervalMin":"30"}', 30],
    ['{"intervalMin":0.01}', 0],
    ['{"intervalMin":7}', 0],
    ['{"intervalMin":-5}', 0],
    ['{}', 0],
    ['null', 0],
  ])('%j → %d', (text, n) => expect(parseGitSyncSettings(text)).toEqual({ intervalMin: n }));
  it.each([['5', 5], [' ', 0], ['abc', 0], [1e9, 0], [30, 30]])('parseInterval(%j)', (v, n) => expect(parseInterval(v)).toBe(n));
});

function memoryStorage(): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

describe('the sync lease', () => {
  const F = 'D:\\Notes\\';
  const key = 'vt-gitsync-lease:d:/notes';
  it('free, held by another, expired, renewed, released', () => {
    const s = memoryStorage();
    expect(acquireSyncLease(s, F, 'w1', 1000)).toBe(true);
    expect(JSON.parse(s.data.get(key)!)).toEqual({ win: 'w1', ts: 1000 });
    expect(acquireSyncLease(s, 'd:/notes', 'w2', 1000 + LEASE_MS - 1)).toBe(false);
    expect(acquireSyncLease(s, F, 'w1', 5000)).toBe(true);
    expect(acquireSyncLease(s, F, 'w2', 5000 + LEASE_MS)).toBe(true);
    releaseSyncLease(s, F, 'w1');
    expect(s.data.has(key)).toBe(true);
    releaseSyncLease(s, F, 'w2');
    expect(s.data.has(key)).toBe(false);
  });

  it('loses when another window writes between the write and the read-back', () => {
    const s = memoryStorage();
    const racing: KeyValueStorage = { ...s, setItem: (k, v) => { s.setItem(k, v); s.setItem(k, JSON.stringify({ win: 'w2', ts: 1 })); } };
    expect(acquireSyncLease(racing, F, 'w1', 1)).toBe(false);
  });

  it.each([
    ['storage throwing', { getItem: () => { throw new Error('x'); }, setItem: () => {}, removeItem: () => {} } as KeyValueStorage],
    ['no storage', null],
  ])('%s answers true', (_n, s) => {
    expect(acquireSyncLease(s, F, 'w1', 1)).toBe(true);
    expect(() => releaseSyncLease(s, F, 'w1')).not.toThrow();
  });

  it('an unreadable stored lease answers true and is left alone', () => {
    const s = memoryStorage();
    s.data.set(key, '{broken');
    expect(acquireSyncLease(s, F, 'w1', 1)).toBe(true);
    expect(s.data.get(key)).toBe('{broken');
  });
});
