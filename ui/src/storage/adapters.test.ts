import { describe, expect, it } from 'vitest';
import type { RecoveryEntry } from '../bridge/platform';
import { DEFAULT_S3_SETTINGS, DEFAULT_UI_PREFERENCES, mergePreferences, type UiPreferences } from '../common/preferences';
import { createDesktopPersistence, createWebPersistence, DRAFT_MAX_BYTES, type DatabaseBridge } from './adapters';
import type { KeyValueStorage } from './browserStorage';
import { defaultUiPreferences, preferencesText } from './preferencesCodec';
import { loadRecentFromBrowserStorage } from './recentCodec';

function memoryStorage(init: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(init));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
  };
}

// The database as its commands behave: recent files newest first by time,
// preferences by key, drafts by key; `fail` names commands that reject.
function fakeDb(fail: string[] = []) {
  const log: string[] = [];
  const recent: { path: string; name: string; openedAt: number }[] = [];
  const prefs = new Map<string, string>();
  const drafts = new Map<string, RecoveryEntry>();
  const guard = (name: string) => {
    log.push(name);
    if (fail.includes(name)) return Promise.reject('数据库繁忙');
    return null;
  };
  const db: DatabaseBridge = {
    dbPrefGet: async (k) => (await (guard('dbPrefGet') ?? null), prefs.get(k) ?? null),
    dbPrefSet: async (k, v) => {
      await guard('dbPrefSet');
      prefs.set(k, v);
    },
    dbRecentAdd: async (path, name, openedAt) => {
      await guard(`dbRecentAdd ${path} ${openedAt}`);
      recent.splice(0, recent.length, ...recent.filter((r) => r.path !== path), { path, name, openedAt });
      recent.sort((a, b) => b.openedAt - a.openedAt);
    },
    dbRecentList: async () => (await (guard('dbRecentList') ?? null), recent.map((r) => ({ ...r }))),
    dbRecentRemove: async () => undefined,
    dbWorkspaceAdd: async () => undefined,
    dbRecoverySave: async (e) => {
      await guard('dbRecoverySave');
      drafts.set(e.docKey, e);
    },
    dbRecoveryList: async () => (await (guard('dbRecoveryList') ?? null), [...drafts.values()]),
    dbRecoveryDelete: async (k) => {
      await guard('dbRecoveryDelete');
      drafts.delete(k);
    },
  };
  return { db, log, recent, prefs, drafts };
}

describe('moving an earlier browser-only run into the database', () => {
  it('writes the browser recent list oldest first, a second apart, removes the key and returns it newest first', async () => {
    const storage = memoryStorage({
      'vantorel:recent': JSON.stringify([{ path: '/d/A.md', name: 'A.md' }, '/d/sub/B.md', { path: 'C:\\w\\C.md', name: 'C.md' }]),
    });
    const { db, log, recent } = fakeDb();
    const p = createDesktopPersistence(db, storage, () => 100_000);
    const first = await p.loadRecentFiles();
    expect(first).toEqual([
      { path: '/d/A.md', name: 'A.md' },
      { path: '/d/sub/B.md', name: 'B.md' },
      { path: 'C:\\w\\C.md', name: 'C.md' },
    ]);
    expect(log.filter((l) => l.startsWith('dbRecentAdd'))).toEqual([
      'dbRecentAdd C:\\w\\C.md 97000',
      'dbRecentAdd /d/sub/B.md 98000',
      'dbRecentAdd /d/A.md 99000',
    ]);
    expect(storage.data.has('vantorel:recent')).toBe(false);
    // The next start reads the same order back from the database.
    expect((await p.loadRecentFiles())!.map((r) => r.path)).toEqual(recent.map((r) => r.path));
    expect(recent.map((r) => r.name)).toEqual(['A.md', 'B.md', 'C.md']);
  });

  it('drops a leftover browser list when the database has one, and keeps the key when the move fails half-way', async () => {
    const leftover = memoryStorage({ 'vantorel:recent': JSON.stringify(['/x/old.md']) });
    const withList = fakeDb();
    withList.recent.push({ path: '/db.md', name: 'db.md', openedAt: 5 });
    expect(await createDesktopPersistence(withList.db, leftover).loadRecentFiles()).toEqual([{ path: '/db.md', name: 'db.md' }]);
    expect(leftover.data.has('vantorel:recent')).toBe(false);

    const kept = memoryStorage({ 'vantorel:recent': JSON.stringify(['/a.md', '/b.md']) });
    const failing = fakeDb(['dbRecentAdd /a.md 99000']);
    expect(await createDesktopPersistence(failing.db, kept, () => 100_000).loadRecentFiles()).toBeNull();
    expect(failing.recent.map((r) => r.path)).toEqual(['/b.md']);
    expect(kept.data.has('vantorel:recent')).toBe(true);
  });

  it('moves browser preferences into the database without the S3 secret key, and then removes the key', async () => {
    const browserUi = { sidebar: false, s3: { bucket: 'b', secretKey: 'TOP-SECRET', accessKey: 'ak' } };
    const storage = memoryStorage({ 'vantorel:ui': JSON.stringify(browserUi) });
    const { db, prefs, log } = fakeDb();
    const p = createDesktopPersistence(db, storage);
    const text = await p.loadUiPreferences();
    expect(log).toEqual(['dbPrefGet', 'dbPrefSet']);
    expect(prefs.get('ui')).toBe(text);
    expect(text).not.toContain('TOP-SECRET');
    expect(JSON.parse(text!)).toEqual({ sidebar: false, s3: { bucket: 'b', accessKey: 'ak' } });
    expect(storage.data.has('vantorel:ui')).toBe(false);
    // With "ui" in the database a browser copy is only removed.
    storage.setItem('vantorel:ui', '{"sidebar":true}');
    expect(await p.loadUiPreferences()).toBe(text);
    expect(storage.data.has('vantorel:ui')).toBe(false);
  });

  it('a failing database gives null for the loads and never rejects', async () => {
    const storage = memoryStorage({ 'vantorel:ui': '{"sidebar":false}' });
    const p = createDesktopPersistence(fakeDb(['dbPrefGet', 'dbRecentList', 'dbRecoveryList']).db, storage);
    expect(await p.loadUiPreferences()).toBeNull();
    expect(await p.loadRecentFiles()).toBeNull();
    expect(await p.getLastWorkspace()).toBeNull();
    expect(await p.listDrafts()).toEqual([]);
    expect(storage.data.get('vantorel:ui')).toBe('{"sidebar":false}');
  });
});

describe('preferences', () => {
  const base = DEFAULT_UI_PREFERENCES;
  it.each<[string, unknown, (p: UiPreferences) => void]>([
    ['no s3 stored', { sidebar: false }, (p) => expect(p.s3).toEqual(DEFAULT_S3_SETTINGS)],
    ['s3 with only a bucket', { s3: { bucket: 'pics' } }, (p) => expect(p.s3).toEqual({ ...DEFAULT_S3_SETTINGS, bucket: 'pics' })],
    [
      'shortcuts replaced whole',
      { shortcuts: { save: 'ctrl+alt+s' } },
      (p) => expect(p.shortcuts).toEqual({ save: 'ctrl+alt+s' }),
    ],
    ['unknown keys kept', { futureOption: [1, 2] }, (p) => expect(p.futureOption).toEqual([1, 2])],
    ['not an object', [1, 2], (p) => expect(p).toBe(base)],
  ])('stored preferences merge over the defaults: %s', (_n, stored, check) => {
    const merged = mergePreferences({ ...base, shortcuts: { find: 'ctrl+g', save: 'ctrl+s' } }, stored);
    check(Array.isArray(stored) ? base : merged);
    if (!Array.isArray(stored)) {
      // What is written back keeps every key but never the secret key.
      const written = JSON.parse(preferencesText({ ...merged, s3: { ...merged.s3, secretKey: 'sk' } }));
      expect(Object.keys(written).sort()).toEqual(Object.keys(merged).sort());
      expect(written.s3).not.toHaveProperty('secretKey');
    }
  });

  it('the initial preferences are the browser copy over the defaults; unreadable text gives the defaults', () => {
    expect(defaultUiPreferences(memoryStorage({ 'vantorel:ui': '{"autosaveSeconds":45}' })).autosaveSeconds).toBe(45);
    expect(defaultUiPreferences(memoryStorage({ 'vantorel:ui': '{oops' }))).toEqual(DEFAULT_UI_PREFERENCES);
    expect(defaultUiPreferences(memoryStorage())).toEqual(DEFAULT_UI_PREFERENCES);
  });

  it('saving never stores the secret key, on the desktop or in the browser', async () => {
    const withSecret = preferencesText({ ...base, s3: { ...base.s3, secretKey: 'sk-1' } });
    expect(withSecret).not.toContain('sk-1');
    const raw = JSON.stringify({ ...base, s3: { ...base.s3, secretKey: 'sk-2' } });
    const { db, prefs } = fakeDb();
    createDesktopPersistence(db, null).saveUiPreferences(raw);
    await Promise.resolve();
    const storage = memoryStorage();
    createWebPersistence(storage).saveUiPreferences(raw);
    for (const text of [prefs.get('ui')!, storage.data.get('vantorel:ui')!]) {
      expect(text).not.toContain('sk-2');
      expect(JSON.parse(text).s3.bucket).toBe('');
    }
  });
});

describe('the browser recent list and drafts (web fallback)', () => {
  it('keeps ten entries newest first, one per path (slashes and backslashes alike), and reads plain strings', () => {
    const storage = memoryStorage({ 'vantorel:recent': JSON.stringify(['C:\\d\\x.md']) });
    const p = createWebPersistence(storage);
    for (let i = 0; i < 11; i++) p.addRecentFile(`/d/${i}.md`, `${i}.md`);
    p.addRecentFile('/d/5.md', '5.md');
    const paths = loadRecentFromBrowserStorage(storage);
    expect(paths).toEqual(['/d/5.md', '/d/10.md', '/d/9.md', '/d/8.md', '/d/7.md', '/d/6.md', '/d/4.md', '/d/3.md', '/d/2.md', '/d/1.md']);
    p.addRecentFile('C:/d/X.md', 'X.md');
    p.addRecentFile('c:\\d\\x.md', 'x.md');
    expect(loadRecentFromBrowserStorage(storage).slice(0, 2)).toEqual(['c:\\d\\x.md', '/d/5.md']);
    expect(loadRecentFromBrowserStorage(memoryStorage({ 'vantorel:recent': 'not json' }))).toEqual([]);
  });

  it('keeps 20 drafts, newest first, one per key', async () => {
    const storage = memoryStorage();
    const p = createWebPersistence(storage);
    for (let i = 0; i < 22; i++) await p.saveDraft({ docKey: `untitled:${i}`, path: null, title: `t${i}`, content: `c${i}`, updatedAt: i });
    await p.saveDraft({ docKey: 'untitled:21', path: null, title: 't', content: 'again', updatedAt: 99 });
    await p.deleteDraft('untitled:20');
    const list = await p.listDrafts();
    expect(list.map((d) => d.docKey)).toEqual(['untitled:21', ...Array.from({ length: 18 }, (_, i) => `untitled:${19 - i}`)]);
    expect(list[0].content).toBe('again');
  });
});

describe('drafts on the desktop', () => {
  it('a draft the database would drop for its size, or that it refuses, is reported as not written', async () => {
    const { db, drafts } = fakeDb();
    const p = createDesktopPersistence(db, null);
    const entry = (content: string): RecoveryEntry => ({ docKey: 'path:/a.md', path: '/a.md', title: 'a.md', content, updatedAt: 1 });
    // 3-byte characters: under the limit in code units, over it in bytes.
    expect(await p.saveDraft(entry('中'.repeat(Math.floor(DRAFT_MAX_BYTES / 3) + 1)))).toBe(false);
    expect(drafts.size).toBe(0);
    expect(await p.saveDraft(entry('x'.repeat(DRAFT_MAX_BYTES)))).toBe(true);
    const busy = createDesktopPersistence(fakeDb(['dbRecoverySave', 'dbRecoveryDelete']).db, null);
    expect(await busy.saveDraft(entry('x'))).toBe(false);
    await expect(busy.deleteDraft('path:/a.md')).resolves.toBeUndefined();
  });
});
