import { describe, expect, it } from 'vitest';
import type { RecoveryEntry } from '../bridge/platform';
import { createTab, docKeyOf, type Tab } from '../editor/tabs';
import type { KeyValueStorage } from './browserStorage';
import { createDraftKeeper, triageDrafts, type DraftStore } from './drafts';
import { createWindowDocsRegistry, isLiveMember, newWindowId } from './windowRegistry';

function recordingStore(refuse: (e: RecoveryEntry) => boolean = () => false) {
  const calls: string[] = [];
  const store: DraftStore = {
    saveDraft: async (e) => {
      calls.push(`save ${e.docKey} ${e.content}`);
      return !refuse(e);
    },
    deleteDraft: async (k) => void calls.push(`delete ${k}`),
  };
  return { store, calls };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the snapshot tick', () => {
  const file = createTab({ id: 'tab-f', path: '/d/a.md', title: 'a.md', content: 'saved' });
  const untitled = createTab({ id: 'tab-u', content: '' });
  const edit = (t: Tab, content: string): Tab => ({ ...t, content });

  it.each<[string, Tab, string | undefined, string[], string | undefined]>([
    ['dirty, never written: written', edit(file, 'new'), undefined, ['save path:/d/a.md new'], 'new'],
    ['dirty, unchanged since the last draft: nothing', edit(file, 'new'), 'new', [], 'new'],
    ['dirty, changed since the last draft: written again', edit(file, 'newer'), 'new', ['save path:/d/a.md newer'], 'newer'],
    ['clean with this window’s draft: deleted', file, 'new', ['delete path:/d/a.md'], undefined],
    ['clean without a draft of this window: nothing', file, undefined, [], undefined],
    ['untitled and dirty: written under its id', edit(untitled, 'x'), undefined, ['save untitled:tab-u x'], 'x'],
  ])('%s', async (_name, tab, before, calls, after) => {
    const { store, calls: got } = recordingStore();
    const keeper = createDraftKeeper(store, () => undefined);
    if (before !== undefined) keeper.snapshotContents.set(docKeyOf(tab), before);
    keeper.tick([tab], 1000);
    await settle();
    expect(got).toEqual(calls);
    expect(keeper.snapshotContents.get(docKeyOf(tab))).toBe(after);
  });

  it('a refused draft stays unwritten, is tried at every tick, and is reported once per document', async () => {
    const { store, calls } = recordingStore((e) => e.docKey === 'path:/d/a.md');
    const refused: string[] = [];
    const keeper = createDraftKeeper(store, (t) => refused.push(t.title));
    const tabs = [edit(file, 'big'), edit(untitled, 'small')];
    for (let i = 0; i < 3; i++) {
      keeper.tick(tabs, i);
      await settle();
    }
    expect(calls.filter((c) => c.startsWith('save path:'))).toHaveLength(3);
    expect(calls.filter((c) => c.startsWith('save untitled:'))).toHaveLength(1);
    expect(refused).toEqual(['a.md']);
    expect([...keeper.snapshotContents.keys()]).toEqual(['untitled:tab-u']);
  });

  it('moving a file or a folder deletes the drafts this window wrote under the old keys only', async () => {
    const { store, calls } = recordingStore();
    const keeper = createDraftKeeper(store, () => undefined);
    for (const k of ['path:/w/notes/a.md', 'path:/w/notes/sub/b.md', 'path:/w/notes2/c.md', 'untitled:t1']) keeper.snapshotContents.set(k, 'x');
    keeper.rekeyDrafts('/w/notes', '/w/renamed');
    keeper.rekeyDrafts('/w/notes2/c.md', '/w/notes2/c.md');
    await settle();
    expect(calls.sort()).toEqual(['delete path:/w/notes/a.md', 'delete path:/w/notes/sub/b.md']);
    expect([...keeper.snapshotContents.keys()].sort()).toEqual(['path:/w/notes2/c.md', 'untitled:t1']);
  });
});

// A store whose writes land only when the test lets them (as a large draft
// still travelling to the host would), while deletions land at once.
function slowWriteStore() {
  const stored = new Map<string, string>();
  const waiting: (() => void)[] = [];
  const store: DraftStore = {
    saveDraft: (e) =>
      new Promise<boolean>((resolve) =>
        waiting.push(() => {
          stored.set(e.docKey, e.content);
          resolve(true);
        }),
      ),
    deleteDraft: async (k) => void stored.delete(k),
  };
  const land = async () => {
    while (waiting.length) {
      waiting.shift()!();
      await settle();
    }
  };
  return { store, stored, land, waiting };
}

describe('writes and deletions of one key', () => {
  const tab = { ...createTab({ id: 'tab-f', path: '/d/a.md', title: 'a.md', content: 'saved' }), content: 'typed' };
  const key = docKeyOf(tab);

  it('a deletion waits for the write of its key still on its way, so the draft does not come back', async () => {
    const s = slowWriteStore();
    const keeper = createDraftKeeper(s.store, () => undefined);
    keeper.tick([tab], 1);
    await settle();
    expect(s.waiting).toHaveLength(1); // the write is under way
    const deleted = keeper.drop(key);
    await settle();
    await s.land();
    await deleted;
    expect(s.stored.has(key)).toBe(false);
  });

  it('a discarded text is not written again by a snapshot that comes due during or after the deletion', async () => {
    const { store, calls } = recordingStore();
    const keeper = createDraftKeeper(store, () => undefined);
    keeper.tick([tab], 1);
    await settle();
    const discarding = keeper.discard(tab);
    keeper.tick([tab], 2);
    await discarding;
    keeper.tick([tab], 3);
    await settle();
    expect(calls).toEqual([`save ${key} typed`, `delete ${key}`]);
    // Typing on after all: the new text is kept again.
    keeper.tick([{ ...tab, content: 'typed more' }], 4);
    await settle();
    expect(calls.at(-1)).toBe(`save ${key} typed more`);
  });

  it('a draft kept now waits for the earlier write of its key and survives the close of its tab', async () => {
    const s = slowWriteStore();
    const keeper = createDraftKeeper(s.store, () => undefined);
    keeper.tick([{ ...tab, content: 'older' }], 1);
    await settle();
    const kept = keeper.keep({ docKey: key, path: tab.path, title: tab.title, content: 'latest', updatedAt: 2 });
    await s.land();
    expect(await kept).toBe(true);
    expect(s.stored.get(key)).toBe('latest');
    keeper.dropIfWritten(key); // the tab closes
    await settle();
    expect(s.stored.get(key)).toBe('latest');
  });
});

describe('triageDrafts', () => {
  const d = (docKey: string, path: string | null, content: string): RecoveryEntry => ({ docKey, path, title: docKey, content, updatedAt: 0 });
  it('purges drafts whose file holds their exact text and offers the rest in order', () => {
    const files: Record<string, string | null> = { '/same.md': 'text', '/diff.md': 'disk', '/gone.md': null };
    const drafts = [d('u1', null, 'a'), d('same', '/same.md', 'text'), d('diff', '/diff.md', 'mine'), d('gone', '/gone.md', 'x'), d('same2', '/same.md', 'text\n')];
    const r = triageDrafts(drafts, (p) => files[p] ?? null);
    expect(r.purgeKeys).toEqual(['same']);
    expect(r.offer.map((x) => x.docKey)).toEqual(['u1', 'diff', 'gone', 'same2']);
  });
});

function memoryStorage(): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
}

describe('the cross-window registry', () => {
  const NOW = 1_000_000;
  it.each<[string, unknown, boolean]>([
    ['45,000 ms old', { keys: ['k'], ts: NOW - 45_000 }, true],
    ['45,001 ms old', { keys: ['k'], ts: NOW - 45_001 }, false],
    ['45,000 ms in the future', { keys: [], ts: NOW + 45_000 }, true],
    ['45,001 ms in the future (clock set back)', { keys: ['k'], ts: NOW + 45_001 }, false],
    ['ts not a number', { keys: ['k'], ts: String(NOW) }, false],
    ['keys not all strings', { keys: ['k', 1], ts: NOW }, false],
    ['keys missing', { ts: NOW }, false],
    ['not an object', ['k'], false],
    ['null', null, false],
  ])('a member %s is live: %s', (_n, member, live) => {
    expect(isLiveMember(member, NOW)).toBe(live);
  });

  it('update drops dead members, liveClaimedKeys sees only other live windows, dispose removes the member and the empty key', () => {
    const storage = memoryStorage();
    let now = NOW;
    storage.setItem(
      'vt-window-docs',
      JSON.stringify({ dead: { keys: ['path:/dead.md'], ts: NOW - 60_000 }, other: { keys: ['path:/o.md', 'untitled:1'], ts: NOW - 1000 } }),
    );
    const a = createWindowDocsRegistry('win-a', storage, () => now);
    a.update(['path:/a.md', 'path:/a.md', 'untitled:2']);
    expect(JSON.parse(storage.data.get('vt-window-docs')!)).toEqual({
      other: { keys: ['path:/o.md', 'untitled:1'], ts: NOW - 1000 },
      'win-a': { keys: ['path:/a.md', 'untitled:2'], ts: NOW },
    });
    const b = createWindowDocsRegistry('win-b', storage, () => now);
    expect([...b.liveClaimedKeys()].sort()).toEqual(['path:/a.md', 'path:/o.md', 'untitled:1', 'untitled:2']);
    expect([...a.liveClaimedKeys()].sort()).toEqual(['path:/o.md', 'untitled:1']);
    now = NOW + 44_500;
    expect([...b.liveClaimedKeys()]).toEqual(['path:/a.md', 'untitled:2']);
    a.dispose();
    expect(JSON.parse(storage.data.get('vt-window-docs')!)).toEqual({ other: { keys: ['path:/o.md', 'untitled:1'], ts: NOW - 1000 } });
    now = NOW + 100_000;
    b.update([]);
    b.dispose();
    expect(storage.data.has('vt-window-docs')).toBe(false);
  });

  it.each<[string, unknown, string | null, boolean]>([
    ['of this run, 1 s old', { keys: ['k'], ts: NOW - 1000, host: 'run-1' }, 'run-1', true],
    ['of this run, 45,001 ms old', { keys: ['k'], ts: NOW - 45_001, host: 'run-1' }, 'run-1', false],
    ['of an earlier run, 1 s old (it crashed)', { keys: ['k'], ts: NOW - 1000, host: 'run-0' }, 'run-1', false],
    ['without a run, on the desktop', { keys: ['k'], ts: NOW - 1000 }, 'run-1', false],
    ['of some run, in the web fallback mode', { keys: ['k'], ts: NOW - 1000, host: 'run-0' }, null, true],
  ])('a member %s is live: %s', (_n, member, ownHost, live) => {
    expect(isLiveMember(member, NOW, ownHost)).toBe(live);
  });

  it('a window that crashed a moment ago claims nothing in the next run, and its member goes at the next update', () => {
    const storage = memoryStorage();
    const crashed = createWindowDocsRegistry('win-old', storage, () => NOW - 2000, 'run-0');
    crashed.update(['path:/a.md']);
    const sibling = createWindowDocsRegistry('win-sib', storage, () => NOW - 1000, 'run-1');
    sibling.update(['path:/b.md']);
    const starting = createWindowDocsRegistry('win-new', storage, () => NOW, 'run-1');
    expect([...starting.liveClaimedKeys()]).toEqual(['path:/b.md']);
    starting.update([]);
    expect(Object.keys(JSON.parse(storage.data.get('vt-window-docs')!)).sort()).toEqual(['win-new', 'win-sib']);
    expect(JSON.parse(storage.data.get('vt-window-docs')!)['win-new']).toEqual({ keys: [], ts: NOW, host: 'run-1' });
  });

  it('unreadable registry text counts as empty and is replaced at the next update', () => {
    const storage = memoryStorage();
    storage.setItem('vt-window-docs', '{not json');
    const r = createWindowDocsRegistry('win-a', storage, () => NOW);
    expect(r.liveClaimedKeys().size).toBe(0);
    r.update(['k']);
    expect(JSON.parse(storage.data.get('vt-window-docs')!)).toEqual({ 'win-a': { keys: ['k'], ts: NOW } });
  });

  it('window ids are "win-", the start time in base 36 and up to six random characters', () => {
    expect(newWindowId(1_700_000_000_000, 0.123456789)).toBe(`win-${(1_700_000_000_000).toString(36)}-${(0.123456789).toString(36).slice(2, 8)}`);
    expect(newWindowId(36, 0.5)).toBe('win-10-i');
  });
});
