// The watch for outside changes and autosave over the real document flows and
// the real per-file write queue, against a fake disk whose files another
// "program" rewrites, and a bridge whose writes can be held half-way.
import { describe, expect, it } from 'vitest';
import type { FileStat, TextFile } from '../bridge/platform';
import { createDocuments, type DocumentsBridge, type FileStamp } from '../editor/documents';
import { createTab, isDirty, tabsReducer } from '../editor/tabs';
import { createDraftKeeper } from '../storage/drafts';
import { autosavePeriodMs, autosaveTick } from './autosave';
import { modalsReducer, NO_MODALS } from './modals';
import { askAboutOutsideChange, createOutsideChanges, deletedNotice, reloadedNotice } from './outsideChanges';
import { createOwnWrites } from './ownWrites';
import { createStore } from '../common/store';
import { testDocumentsHost } from '../testing/documentsHost';

class Disk implements DocumentsBridge {
  files = new Map<string, { content: string; mtimeMs: number; changed: number }>();
  clock = 1000;
  /** The change time of the system: moves with every write, cannot be set. */
  changes = 0;
  writes: string[] = [];
  failRead = new Set<string>();
  /** While set, writes wait for `release()`. */
  hold: Promise<void> | null = null;
  private releaseHold: (() => void) | null = null;
  holdWrites() {
    this.hold = new Promise((r) => (this.releaseHold = r));
  }
  release() {
    this.hold = null;
    this.releaseHold?.();
  }
  put(path: string, content: string) {
    this.files.set(path, { content, mtimeMs: ++this.clock, changed: ++this.changes });
  }
  /** Another program writes text of the same length and puts the time back
   *  (cp -p, rsync -t). */
  putKeepingTime(path: string, content: string) {
    const f = this.files.get(path)!;
    expect(content.length).toBe(f.content.length);
    this.files.set(path, { content, mtimeMs: f.mtimeMs, changed: ++this.changes });
  }
  isDesktop() {
    return true;
  }
  async readTextFile(path: string): Promise<TextFile> {
    const f = this.files.get(path);
    if (!f || this.failRead.has(path)) throw `读取文件失败：${path}`;
    return { content: f.content, encoding: 'UTF-8', lineEnding: 'LF', hadBom: false };
  }
  async writeTextFile(path: string, content: string) {
    if (this.hold) await this.hold;
    this.writes.push(`${path}=${content}`);
    this.put(path, content);
  }
  async statFile(path: string): Promise<FileStat> {
    const f = this.files.get(path);
    return f
      ? { exists: true, mtimeMs: f.mtimeMs, size: f.content.length, stamp: `${f.content.length}:${f.mtimeMs}:${f.changed}` }
      : { exists: false, mtimeMs: 0, size: 0, stamp: '' };
  }
  /** The host's guarded write: nothing is written over a file in another state. */
  async writeTextFileIfUnchanged(path: string, content: string, _keepBom: boolean, expectStamp: string) {
    if (this.hold) await this.hold;
    const now = await this.statFile(path);
    if (now.exists && now.stamp !== expectStamp) return { written: false, stat: now };
    this.writes.push(`${path}=${content}`);
    this.put(path, content);
    return { written: true, stat: await this.statFile(path) };
  }
  async pickMarkdownFile() {
    return null;
  }
  saveAsAnswer: string | null = null;
  async pickMarkdownSavePath() {
    return this.saveAsAnswer;
  }
  async browserPickMarkdown() {
    return null;
  }
  downloadText() {}
}

/** While closed, calls to pass wait here until let through, the oldest first
 *  (`next`), or all at once (`open`): what they fetched is answered late. */
class Gate {
  private closed = false;
  private waiting: (() => void)[] = [];
  close() {
    this.closed = true;
  }
  next() {
    this.waiting.shift()?.();
  }
  open() {
    this.closed = false;
    for (const go of this.waiting.splice(0)) go();
  }
  async pass() {
    if (this.closed) await new Promise<void>((r) => this.waiting.push(r));
  }
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

async function setup(files: Record<string, string>) {
  const disk = new Disk();
  for (const [p, c] of Object.entries(files)) disk.put(p, c);
  const tabs = createStore(tabsReducer, { tabs: [], activeId: null });
  const modals = createStore(modalsReducer, NO_MODALS);
  const fileStats = new Map<string, FileStamp>();
  const writes = createOwnWrites(disk);
  const conflictMarks = new Set<string>();
  const notices: string[] = [];
  const errors: string[] = [];
  const deleted: string[] = [];
  // The page's reads of files, and the watch's looks at the disk, each
  // answered late while their gate is closed (the disk is read at once).
  const late = { read: new Gate(), watchStat: new Gate() };
  const docs = createDocuments(
    testDocumentsHost(
      { ...disk, isDesktop: () => true,
        readTextFile: async (p) => {
          const file = await disk.readTextFile(p);
          await late.read.pass();
          return file;
        },
        statFile: (p) => disk.statFile(p),
        writeTextFile: writes.writeTextFile, writeTextFileIfUnchanged: writes.writeTextFileIfUnchanged, pickMarkdownSavePath: () => disk.pickMarkdownSavePath(),
        pickMarkdownFile: async () => null, browserPickMarkdown: async () => null, downloadText: () => undefined },
      tabs,
      fileStats,
      { notices, errors, deleted },
      (id, seen) => askAboutOutsideChange(modals, conflictMarks, id, seen),
    ),
  );
  const keeper = createDraftKeeper({ saveDraft: async () => true, deleteDraft: async (k) => void deleted.push(k) }, () => undefined);
  const watch = createOutsideChanges({
    tabs, modals, docs, fileStats, writes, conflictMarks, keeper, showNotice: (m) => notices.push(m),
    statFile: async (p) => {
      const st = await disk.statFile(p);
      await late.watchStat.pass();
      return st;
    },
  });
  for (const p of Object.keys(files)) await docs.openDocument(p);
  watch.forgetClosedTabs();
  const tab = (title: string) => tabs.getState().tabs.find((t) => t.title === title)!;
  const type = (title: string, content: string) => tabs.dispatch({ type: 'updateContent', id: tab(title).id, content });
  const autosave = () =>
    autosaveTick({ docs, statFile: (p) => disk.statFile(p), fileStats, writes, conflictTabs: watch.conflictQueue });
  return { disk, tabs, modals, fileStats, writes, docs, watch, keeper, notices, errors, deleted, late, tab, type, autosave };
}

describe('the watch for outside changes', () => {
  it('reloads a clean tab with one notice; a deleted file is reported once, with the second part only when dirty', async () => {
    const s = await setup({ '/d/a.md': 'A', '/d/b.md': 'B' });
    s.disk.put('/d/a.md', 'A from outside');
    await s.watch.check();
    expect(s.tab('a.md').content).toBe('A from outside');
    expect(isDirty(s.tab('a.md'))).toBe(false);
    expect(s.notices).toEqual([reloadedNotice('a.md')]);
    await s.watch.check();
    expect(s.notices).toHaveLength(1);

    s.type('b.md', 'B mine');
    s.disk.files.delete('/d/a.md');
    s.disk.files.delete('/d/b.md');
    await s.watch.check();
    await s.watch.check();
    expect(s.notices.slice(1)).toEqual([deletedNotice('a.md', false), deletedNotice('b.md', true)]);
    expect(deletedNotice('b.md', true)).toBe('《b.md》已被外部删除，你编辑的版本仍在，保存将重新创建文件');
  });

  it('a failed automatic reload is reported once and the file state counts as seen; no reload notice', async () => {
    const s = await setup({ '/d/a.md': 'A' });
    s.disk.put('/d/a.md', 'changed');
    s.disk.failRead.add('/d/a.md');
    await s.watch.check();
    await s.watch.check();
    expect(s.errors).toEqual(['读取文件失败：/d/a.md']);
    expect(s.notices).toEqual([]);
    expect(s.tab('a.md').content).toBe('A');
  });

  it('two dirty tabs changed on disk are asked about in turn, each once per change; keep-mine asks again at the next change', async () => {
    const s = await setup({ '/d/a.md': 'A', '/d/b.md': 'B' });
    s.type('a.md', 'A mine');
    s.type('b.md', 'B mine');
    s.disk.put('/d/a.md', 'A2');
    s.disk.put('/d/b.md', 'B2');
    await s.watch.check();
    await s.watch.check();
    expect(s.modals.getState().conflict).toEqual([s.tab('a.md').id, s.tab('b.md').id]);
    // Autosave leaves both alone while they wait.
    await s.autosave();
    expect(s.disk.writes).toEqual([]);

    await s.watch.reloadDiskVersion(s.tab('a.md').id);
    expect(s.tab('a.md').content).toBe('A2');
    expect(isDirty(s.tab('a.md'))).toBe(false);
    expect(s.modals.getState().conflict).toEqual([s.tab('b.md').id]);
    await s.watch.keepMine(s.tab('b.md').id);
    expect(s.modals.getState().conflict).toBeUndefined();
    await s.watch.check();
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.tab('b.md').content).toBe('B mine');
    s.disk.put('/d/b.md', 'B3');
    await s.watch.check();
    expect(s.modals.getState().conflict).toEqual([s.tab('b.md').id]);
  });

  it('save-as closes the question only when the text was written', async () => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', 'A mine');
    s.disk.put('/d/a.md', 'A2');
    await s.watch.check();
    const id = s.tab('a.md').id;
    s.disk.saveAsAnswer = null;
    await s.watch.saveMineAs(id);
    expect(s.modals.getState().conflict).toEqual([id]);
    s.disk.saveAsAnswer = '/d/copy.md';
    await s.watch.saveMineAs(id);
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.disk.files.get('/d/copy.md')!.content).toBe('A mine');
    expect(s.disk.files.get('/d/a.md')!.content).toBe('A2');
  });

  it("the page's own save is never taken for an outside change, while it writes or after", async () => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', 'A mine');
    s.disk.holdWrites();
    const saving = s.docs.saveDocument(s.tab('a.md'), false);
    await flush();
    // The write is under way; a check now and a check right after the write
    // (before the save has stored the new file state) see the page's own file.
    await s.watch.check();
    s.disk.release();
    await flush();
    await s.watch.check();
    expect(await saving).toBe(true);
    s.type('a.md', 'A mine, more');
    await s.watch.check();
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.notices).toEqual([]);
    expect(s.disk.files.get('/d/a.md')!.content).toBe('A mine');

    // A check that sees the file right after the page's write, before the
    // save has stored the file's new state and marked the tab clean.
    s.type('a.md', 'A third');
    await s.writes.writeTextFile('/d/a.md', 'A third', false);
    await s.watch.check();
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.notices).toEqual([]);
    expect(s.fileStats.get(s.tab('a.md').id)).toEqual(s.writes.lastWritten('/d/a.md'));
  });

  it('closing a tab forgets its file state and marks, and deletes only a draft this window wrote', async () => {
    const s = await setup({ '/d/a.md': 'A', '/d/b.md': 'B' });
    s.type('a.md', 'A mine');
    s.disk.put('/d/a.md', 'A2');
    await s.watch.check();
    const a = s.tab('a.md').id;
    s.keeper.tick(s.tabs.getState().tabs, 1);
    s.deleted.length = 0;
    s.tabs.dispatch({ type: 'close', id: a });
    s.tabs.dispatch({ type: 'close', id: s.tab('b.md').id });
    s.watch.forgetClosedTabs();
    expect(s.fileStats.size).toBe(0);
    expect([...s.watch.conflictMarks]).toEqual([]);
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.deleted).toEqual(['path:/d/a.md']);
  });
});

describe('a save never writes over an outside change', () => {
  it('a save between two checks finds the file changed: it asks the question and writes nothing', async () => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', 'A mine');
    s.disk.put('/d/a.md', 'A from outside'); // no check has run since
    expect(await s.docs.saveDocument(s.tab('a.md'), false)).toBe(false);
    expect(s.disk.files.get('/d/a.md')!.content).toBe('A from outside');
    expect(s.modals.getState().conflict).toEqual([s.tab('a.md').id]);
    expect(s.errors).toEqual([]);
    expect(isDirty(s.tab('a.md'))).toBe(true);
    // "保留我的内容": the state now on disk counts as seen, the next save writes.
    await s.watch.keepMine(s.tab('a.md').id);
    expect(await s.docs.saveDocument(s.tab('a.md'), false)).toBe(true);
    expect(s.disk.files.get('/d/a.md')!.content).toBe('A mine');
    expect(isDirty(s.tab('a.md'))).toBe(false);
  });

  // The user answers while a check is under way: it looked at the disk before
  // the answer and hears back after it, the tab still holding the user's text
  // (the reload has not read the file yet). The change is the one the save
  // asked about, and it is not asked about again.
  it.each([
    ['reload the disk version', 'A from outside'],
    ['keep mine', 'A mine'],
  ])('a check under way when the user answers the question a save asked does not ask again: %s', async (answer, text) => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', 'A mine');
    s.disk.put('/d/a.md', 'A from outside');
    expect(await s.docs.saveDocument(s.tab('a.md'), false)).toBe(false);
    const id = s.tab('a.md').id;
    expect(s.modals.getState().conflict).toEqual([id]);
    s.late.watchStat.close();
    s.late.read.close();
    const checking = s.watch.check();
    await flush();
    const answering = answer === 'keep mine' ? s.watch.keepMine(id) : s.watch.reloadDiskVersion(id);
    expect(s.modals.getState().conflict).toBeUndefined();
    // The check hears back first (keeping mine looks at the disk too).
    s.late.watchStat.next();
    await flush();
    expect(s.modals.getState().conflict).toBeUndefined();
    s.late.watchStat.open();
    s.late.read.open();
    await Promise.all([checking, answering]);
    await s.watch.check();
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.tab('a.md').content).toBe(text);
    expect(isDirty(s.tab('a.md'))).toBe(answer === 'keep mine');
  });

  it('a copy that keeps size and time (cp -p) is seen: autosave does not write, the watch asks, once per change', async () => {
    const s = await setup({ '/d/a.md': 'AAAA' });
    s.type('a.md', 'AAAA mine');
    s.disk.putKeepingTime('/d/a.md', 'BBBB');
    await s.autosave();
    expect(s.disk.writes).toEqual([]);
    await s.watch.check();
    const id = s.tab('a.md').id;
    expect(s.modals.getState().conflict).toEqual([id]);
    await s.watch.keepMine(id);
    await s.watch.check();
    expect(s.modals.getState().conflict).toBeUndefined();
    // A second copy with the very same size and time is a new change.
    s.disk.putKeepingTime('/d/a.md', 'CCCC');
    await s.autosave();
    await s.watch.check();
    expect(s.modals.getState().conflict).toEqual([id]);
    expect(s.disk.files.get('/d/a.md')!.content).toBe('CCCC');
  });

  it('a file whose state moved but whose text did not (permissions, a new link) is saved without a question', async () => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', 'A mine');
    const f = s.disk.files.get('/d/a.md')!;
    s.disk.files.set('/d/a.md', { ...f, changed: ++s.disk.changes });
    expect(await s.docs.saveDocument(s.tab('a.md'), false)).toBe(true);
    expect(s.disk.files.get('/d/a.md')!.content).toBe('A mine');
    expect(s.modals.getState().conflict).toBeUndefined();
    // The page's own write is not an outside change either.
    await s.watch.check();
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.notices).toEqual([]);
  });
});

describe("two saves of one tab are the page's own saves", () => {
  // A second save asked for while the first still writes (the user's Ctrl+S
  // during an autosave, or two quick Ctrl+S around an undo) read the file
  // state and saved text before the first save recorded its own: the file it
  // finds is the one the first save wrote, never another program's.
  it.each([
    ['autosave, then the user', 'autosave', 'A mine', 'A mine'],
    ['autosave, then the user after more typing', 'autosave', 'A mine', 'A mine, more'],
    ['the user twice, undoing between', 'user', 'A mine', 'A'],
  ])('%s: no question, the later text on disk, the tab clean', async (_name, first, text1, text2) => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', text1);
    s.disk.holdWrites();
    const firstSave = first === 'autosave' ? s.autosave() : s.docs.saveDocument(s.tab('a.md'), false);
    await flush();
    if (text2 !== text1) s.type('a.md', text2);
    const secondSave = s.docs.saveDocument(s.tab('a.md'), false);
    await flush();
    s.disk.release();
    await firstSave;
    expect(await secondSave).toBe(true);
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.disk.files.get('/d/a.md')!.content).toBe(text2);
    expect(s.tab('a.md').content).toBe(text2);
    expect(isDirty(s.tab('a.md'))).toBe(false);
    // What the tab recorded is the file now: a check and the next save agree.
    await s.watch.check();
    s.type('a.md', 'A last');
    expect(await s.docs.saveDocument(s.tab('a.md'), false)).toBe(true);
    expect(s.modals.getState().conflict).toBeUndefined();
    expect(s.notices).toEqual([]);
    expect(s.errors).toEqual([]);
  });

  it('an autosave that comes while the user\'s save writes leaves the file to it', async () => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', 'A mine');
    s.disk.holdWrites();
    const saving = s.docs.saveDocument(s.tab('a.md'), false);
    await flush();
    const ticking = s.autosave();
    await flush();
    s.disk.release();
    expect(await saving).toBe(true);
    await ticking;
    expect(s.disk.writes).toEqual(['/d/a.md=A mine']);
    expect(s.modals.getState().conflict).toBeUndefined();
  });

  it('an outside change between two saves is still asked about', async () => {
    const s = await setup({ '/d/a.md': 'A' });
    s.type('a.md', 'A mine');
    s.disk.holdWrites();
    const firstSave = s.autosave();
    await flush();
    s.type('a.md', 'A mine, more');
    const secondSave = s.docs.saveDocument(s.tab('a.md'), false);
    await flush();
    // The first write lands; the second waits while another program writes.
    s.disk.release();
    s.disk.holdWrites();
    await firstSave;
    s.disk.put('/d/a.md', 'A from outside');
    s.disk.release();
    expect(await secondSave).toBe(false);
    expect(s.modals.getState().conflict).toEqual([s.tab('a.md').id]);
    expect(s.disk.files.get('/d/a.md')!.content).toBe('A from outside');
  });
});

describe('autosave', () => {
  it.each<[string, boolean, unknown, number | null]>([
    ['default', true, 30, 30_000],
    ['5 s is raised to 10', true, 5, 10_000],
    ['45 s', true, 45, 45_000],
    ['above 600 is lowered', true, 3600, 600_000],
    ['not a number means 30', true, 'abc', 30_000],
    ['infinite means 30', true, Infinity, 30_000],
    ['off', false, 30, null],
  ])('period: %s', (_n, autosave, seconds, ms) => {
    expect(autosavePeriodMs({ autosave, autosaveSeconds: seconds as number })).toBe(ms);
  });

  it('saves dirty files only: never untitled tabs, nor a file changed on disk the user has not decided about', async () => {
    const s = await setup({ '/d/a.md': 'A', '/d/b.md': 'B', '/d/c.md': 'C' });
    s.type('a.md', 'A mine');
    s.type('b.md', 'B mine');
    s.tabs.dispatch({ type: 'open', tab: createTab({ content: 'untitled' }) });
    s.tabs.dispatch({ type: 'updateContent', id: s.tabs.getState().tabs[3].id, content: 'untitled, typed' });
    // b.md changed on disk before the watch saw it.
    s.disk.put('/d/b.md', 'B from outside');
    await s.autosave();
    expect(s.disk.writes).toEqual(['/d/a.md=A mine']);
    expect(s.disk.files.get('/d/b.md')!.content).toBe('B from outside');
    // The same autosave tick twice with a held write writes once per change.
    s.type('a.md', 'A mine 2');
    s.disk.holdWrites();
    const first = s.autosave();
    await flush();
    const second = s.autosave();
    s.disk.release();
    await Promise.all([first, second]);
    expect(s.disk.writes).toEqual(['/d/a.md=A mine', '/d/a.md=A mine 2']);
  });
});
