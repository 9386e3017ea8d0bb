import { describe, expect, it } from 'vitest';
import type { FileStat, TextFile } from '../bridge/platform';
import {
  applyLineEnding,
  createDocuments,
  type ClosePrompt,
  type DocumentsBridge,
  type FileStamp,
  type PendingConversion,
} from './documents';
import { createTab, isDirty, tabsReducer, type Tab, type TabsAction, type TabsState } from './tabs';

// A disk of named files as the host would read them, with the bytes the last
// write produced, behind the bridge's shape.
interface DiskFile extends TextFile {
  lossy?: boolean;
  mtimeMs: number;
}

class FakeDisk implements DocumentsBridge {
  files = new Map<string, DiskFile>();
  writes: { path: string; content: string; keepBom: boolean }[] = [];
  failWrite: string | null = null;
  saveDialogAnswer: string | null = null;
  saveDialogAsked: (string | undefined)[] = [];
  clock = 1000;

  put(path: string, f: Partial<DiskFile> & { content: string }) {
    this.files.set(path, { encoding: 'UTF-8', lineEnding: 'LF', hadBom: false, mtimeMs: ++this.clock, ...f });
  }
  isDesktop() {
    return true;
  }
  async readTextFile(path: string): Promise<TextFile> {
    const f = this.files.get(path);
    if (!f) throw `读取文件失败：${path}: No such file or directory (os error 2)`;
    const { mtimeMs: _m, ...text } = f;
    return text;
  }
  async writeTextFile(path: string, content: string, keepBom: boolean) {
    if (this.failWrite !== null) throw this.failWrite;
    this.writes.push({ path, content, keepBom });
    this.put(path, { content });
  }
  async statFile(path: string): Promise<FileStat> {
    const f = this.files.get(path);
    return f ? { exists: true, mtimeMs: f.mtimeMs, size: f.content.length } : { exists: false, mtimeMs: 0, size: 0 };
  }
  async pickMarkdownFile() {
    return null;
  }
  async pickMarkdownSavePath(def?: string) {
    this.saveDialogAsked.push(def);
    return this.saveDialogAnswer;
  }
  async browserPickMarkdown() {
    return null;
  }
  downloadText() {}
}

function setup(opts: { workspace?: string | null; tabs?: Tab[] } = {}) {
  const disk = new FakeDisk();
  const first = opts.tabs ?? [createTab({ title: '欢迎', content: 'hi' })];
  let state: TabsState = { tabs: first, activeId: first[0]?.id ?? null };
  const log = {
    errors: [] as (string | null)[],
    notices: [] as string[],
    treeBumps: 0,
    remounts: [] as string[],
    recent: [] as string[],
    drafts: [] as string[],
    stats: new Map<string, FileStamp>(),
    pending: null as PendingConversion | null,
    prompt: null as ClosePrompt | null,
    asked: [] as string[],
  };
  // The tabs' editors: text typed that the editor has not reported yet.
  const unreported = new Map<string, string>();
  const docs = createDocuments({
    bridge: disk,
    tabs: () => state,
    dispatch: (a: TabsAction) => {
      state = tabsReducer(state, a);
    },
    workspaceRoot: () => opts.workspace ?? null,
    showError: (m) => log.errors.push(m),
    showNotice: (m) => log.notices.push(m),
    bumpTreeRefresh: () => log.treeBumps++,
    remountEditor: (id) => log.remounts.push(id),
    flushEditor: (id) => {
      const text = unreported.get(id);
      if (text === undefined) return;
      unreported.delete(id);
      state = tabsReducer(state, { type: 'updateContent', id, content: text });
    },
    rememberRecentFile: (p) => log.recent.push(p),
    setFileStat: (id, st) => (st ? log.stats.set(id, st) : log.stats.delete(id)),
    fileStat: (id) => log.stats.get(id),
    focusOnReady: () => undefined,
    leaveSourceMode: () => undefined,
    setPendingConversion: (p) => (log.pending = p),
    pendingConversion: () => log.pending,
    setClosePrompt: (p) => (log.prompt = p),
    deleteDraft: (k) => log.drafts.push(k),
    askAboutOutsideChange: (id) => log.asked.push(id),
  });
  const tab = (path: string) => state.tabs.find((t) => t.path === path)!;
  const edit = (id: string, content: string) => {
    state = tabsReducer(state, { type: 'updateContent', id, content });
    return state.tabs.find((t) => t.id === id)!;
  };
  // Typing in a tab's editor: the tab learns at once that an edit is pending;
  // the text stays in the editor until it reports it.
  const type = (id: string, content: string) => {
    unreported.set(id, content);
    state = tabsReducer(state, { type: 'editPending', id, pending: true });
  };
  return { disk, docs, log, state: () => state, tab, edit, type, unreported };
}

describe('opening documents', () => {
  it('opens a file into a new active tab with its encoding, line ending, mark and disk state', async () => {
    const { disk, docs, log, state, tab } = setup();
    disk.put('/d/a.md', { content: 'x\r\ny', encoding: 'GBK', lineEnding: 'CRLF', hadBom: false });
    await docs.openDocument('/d/a.md');
    const t = tab('/d/a.md');
    expect(t).toMatchObject({ title: 'a.md', content: 'x\r\ny', encoding: 'GBK', lineEnding: 'CRLF', hadBom: false });
    expect(state().activeId).toBe(t.id);
    expect(log.stats.get(t.id)).toEqual({ mtimeMs: disk.files.get('/d/a.md')!.mtimeMs, size: 4 });
    expect(log.recent).toEqual(['/d/a.md']);
  });

  it('a failed read shows the host message and adds no tab', async () => {
    const { docs, log, state } = setup();
    await docs.openDocument('/nope.md');
    expect(log.errors).toEqual(['读取文件失败：/nope.md: No such file or directory (os error 2)']);
    expect(state().tabs).toHaveLength(1);
  });

  it('reopening an open clean file whose disk text changed loads the new text with its new time', async () => {
    const { disk, docs, log, tab } = setup();
    disk.put('/d/a.md', { content: 'old' });
    await docs.openDocument('/d/a.md');
    disk.put('/d/a.md', { content: 'new' });
    await docs.openDocument('/d/a.md');
    const t = tab('/d/a.md');
    expect(t.content).toBe('new');
    expect(isDirty(t)).toBe(false);
    expect(log.stats.get(t.id)!.mtimeMs).toBe(disk.files.get('/d/a.md')!.mtimeMs);
    expect(log.remounts).toEqual([t.id]);
  });

  it('reopening an open dirty file keeps the user text and the old file time, and reports the change', async () => {
    const { disk, docs, log, tab, edit } = setup();
    disk.put('/d/a.md', { content: 'old' });
    await docs.openDocument('/d/a.md');
    const before = log.stats.get(tab('/d/a.md').id);
    edit(tab('/d/a.md').id, 'mine');
    disk.put('/d/a.md', { content: 'theirs' });
    await docs.openDocument('/d/a.md');
    const t = tab('/d/a.md');
    expect(t.content).toBe('mine');
    expect(t.savedContent).toBe('old');
    expect(log.stats.get(t.id)).toEqual(before);
    expect(log.notices).toHaveLength(1);
    expect(log.notices[0]).toContain('a.md');
  });

  it('reopening a file with backslashes in place of slashes activates the existing tab', async () => {
    const { disk, docs, state } = setup();
    disk.put('C:\\d\\a.md', { content: 'one' });
    disk.put('C:/d/a.md', { content: 'one' });
    await docs.openDocument('C:\\d\\a.md');
    await docs.openDocument('C:/d/a.md');
    expect(state().tabs.filter((t) => t.path)).toHaveLength(1);
  });
});

describe('saving documents', () => {
  it.each([
    ['LF without mark', 'LF', false, 'a\nb\n', 'a\nb\n'],
    ['CRLF with mark, unedited', 'CRLF', true, 'a\r\nb\r\n', 'a\r\nb\r\n'],
    ['CRLF edited with bare line feeds', 'CRLF', false, 'a\r\nb\nc', 'a\r\nb\r\nc'],
  ])('writes back to the same path keeping %s', async (_n, lineEnding, hadBom, text, written) => {
    const { disk, docs, log, tab } = setup();
    disk.put('/d/a.md', { content: text, lineEnding, hadBom });
    await docs.openDocument('/d/a.md');
    const t = { ...tab('/d/a.md'), content: text };
    expect(await docs.saveDocument(t, false)).toBe(true);
    expect(disk.writes).toEqual([{ path: '/d/a.md', content: written, keepBom: hadBom }]);
    expect(tab('/d/a.md').savedContent).toBe(text);
    expect(log.treeBumps).toBe(0);
    expect(log.drafts).toEqual(['path:/d/a.md']);
  });

  it('save as proposes the current path, renames the tab and drops both drafts', async () => {
    const { disk, docs, log, state, tab, edit } = setup();
    disk.put('/d/a.md', { content: 'one' });
    await docs.openDocument('/d/a.md');
    const t = edit(tab('/d/a.md').id, 'two');
    disk.saveDialogAnswer = '/e/b.md';
    expect(await docs.saveDocument(t, true)).toBe(true);
    expect(disk.saveDialogAsked).toEqual(['/d/a.md']);
    const saved = state().tabs.find((x) => x.id === t.id)!;
    expect(saved).toMatchObject({ path: '/e/b.md', title: 'b.md', savedContent: 'two', content: 'two' });
    expect(disk.files.get('/d/a.md')!.content).toBe('one');
    expect(log.treeBumps).toBe(1);
    expect(log.drafts).toEqual(['path:/d/a.md', 'path:/e/b.md']);
  });

  it.each([
    ['a free name', [], '/ws/笔记.md'],
    ['the first name taken', ['/ws/笔记.md'], '/ws/笔记 1.md'],
    ['two names taken', ['/ws/笔记.md', '/ws/笔记 1.md'], '/ws/笔记 2.md'],
  ])('names an untitled tab in the workspace folder automatically: %s', async (_n, taken, expected) => {
    const untitled = createTab({ title: '笔记', content: '', savedContent: '' });
    const { disk, docs, state } = setup({ workspace: '/ws', tabs: [untitled] });
    for (const p of taken) disk.put(p, { content: 'x' });
    const t = { ...untitled, content: '正文' };
    expect(await docs.saveDocument(t, false)).toBe(true);
    expect(disk.saveDialogAsked).toEqual([]);
    expect(disk.writes.map((w) => w.path)).toEqual([expected]);
    expect(state().tabs[0]).toMatchObject({ path: expected, title: expected.slice(4) });
  });

  it('falls back to the save dialog when all 101 automatic names are taken', async () => {
    const untitled = createTab({ title: '未命名', content: 'x' });
    const { disk, docs } = setup({ workspace: 'C:\\ws', tabs: [untitled] });
    disk.put('C:\\ws\\未命名.md', { content: '' });
    for (let n = 1; n <= 100; n++) disk.put(`C:\\ws\\未命名 ${n}.md`, { content: '' });
    expect(await docs.saveDocument(untitled, false)).toBe(false);
    expect(disk.saveDialogAsked).toEqual(['C:\\ws\\未命名.md']);
    expect(disk.writes).toEqual([]);
  });

  it('without a workspace an untitled save asks, and cancelling leaves the tab untitled and dirty', async () => {
    const untitled = createTab({ title: '未命名', content: '', savedContent: '' });
    const { disk, docs, state } = setup({ tabs: [untitled] });
    expect(await docs.saveDocument({ ...untitled, content: 'x' }, false)).toBe(false);
    expect(disk.saveDialogAsked).toEqual(['未命名.md']);
    expect(state().tabs[0].path).toBeNull();
  });

  it('asks once per file before rewriting a GBK file as UTF-8', async () => {
    const { disk, docs, log, tab, edit } = setup();
    disk.put('/d/g.md', { content: '中文\r\n', encoding: 'GBK', lineEnding: 'CRLF' });
    await docs.openDocument('/d/g.md');
    const id = tab('/d/g.md').id;

    // A silent save of an unconfirmed tab neither writes nor asks.
    expect(await docs.saveDocument(edit(id, '中文\n改'), false, true)).toBe(false);
    expect(log.pending).toBeNull();

    // Cancelling writes nothing; the next save asks again.
    expect(await docs.saveDocument(tab('/d/g.md'), false)).toBe(false);
    expect(log.pending).toMatchObject({ path: '/d/g.md', convert: true, lossy: false });
    docs.cancelEncodingSave();
    expect(disk.writes).toEqual([]);
    expect(tab('/d/g.md').encoding).toBe('GBK');
    expect(await docs.saveDocument(tab('/d/g.md'), false)).toBe(false);
    expect(log.pending).not.toBeNull();

    // Text typed after the request is not part of the confirmed write.
    edit(id, '中文\n改\n更多');
    await docs.confirmEncodingSave();
    expect(disk.writes).toEqual([{ path: '/d/g.md', content: '中文\r\n改', keepBom: false }]);
    expect(tab('/d/g.md')).toMatchObject({ encoding: 'UTF-8', savedContent: '中文\n改', content: '中文\n改\n更多' });

    // Later saves of the file ask nothing.
    expect(await docs.saveDocument(tab('/d/g.md'), false)).toBe(true);
    expect(log.pending).toBeNull();
  });

  it('a file read with undecodable bytes is written only after the loss is confirmed', async () => {
    const { disk, docs, log, tab, edit } = setup();
    disk.put('/d/bad.md', { content: 'a\uFFFDb', lossy: true });
    await docs.openDocument('/d/bad.md');
    const t = edit(tab('/d/bad.md').id, 'a\uFFFDb!');
    expect(await docs.saveDocument(t, false, true)).toBe(false);
    expect(log.pending).toBeNull();
    expect(await docs.saveDocument(t, false)).toBe(false);
    expect(log.pending).toMatchObject({ convert: false, lossy: true });
    expect(disk.writes).toEqual([]);
    await docs.confirmEncodingSave();
    expect(disk.writes.map((w) => w.content)).toEqual(['a\uFFFDb!']);
    // Once written, the text on disk is what the tab holds: no further question.
    expect(await docs.saveDocument(edit(t.id, 'ok'), false)).toBe(true);
  });

  it('a failed write shows the host message and leaves the tab dirty at its path', async () => {
    const { disk, docs, log, tab, edit } = setup();
    disk.put('/d/a.md', { content: 'one' });
    await docs.openDocument('/d/a.md');
    disk.failWrite = '替换文件失败：Permission denied (os error 13)';
    expect(await docs.saveDocument(edit(tab('/d/a.md').id, 'two'), false)).toBe(false);
    expect(log.errors).toEqual(['替换文件失败：Permission denied (os error 13)']);
    expect(isDirty(tab('/d/a.md'))).toBe(true);
  });
});

describe('applyLineEnding', () => {
  it.each([
    ['a\nb', 'LF', 'a\nb'],
    ['a\r\nb', 'LF', 'a\r\nb'],
    ['a\nb\n', 'CRLF', 'a\r\nb\r\n'],
    ['a\r\nb\r\n', 'CRLF', 'a\r\nb\r\n'],
    ['a\r\n\nb', 'CRLF', 'a\r\n\r\nb'],
  ])('%j as %s gives %j', (text, le, out) => {
    expect(applyLineEnding(text, le)).toBe(out);
  });
});

describe('reloading from disk', () => {
  it('leaves a dirty tab alone unless forced', async () => {
    const { disk, docs, tab, edit, log } = setup();
    disk.put('/d/a.md', { content: 'one' });
    await docs.openDocument('/d/a.md');
    const t = edit(tab('/d/a.md').id, 'mine');
    disk.put('/d/a.md', { content: 'theirs', lineEnding: 'CRLF' });
    await docs.reloadFromDisk(t);
    expect(tab('/d/a.md').content).toBe('mine');
    await docs.reloadFromDisk(t, undefined, true);
    expect(tab('/d/a.md')).toMatchObject({ content: 'theirs', savedContent: 'theirs', lineEnding: 'CRLF' });
    expect(log.remounts).toEqual([t.id]);
  });
});

describe('closing tabs', () => {
  async function threeTabs() {
    const s = setup();
    for (const n of ['a', 'b', 'c']) {
      s.disk.put(`/d/${n}.md`, { content: n });
      await s.docs.openDocument(`/d/${n}.md`);
    }
    s.edit(s.tab('/d/a.md').id, 'a!');
    s.edit(s.tab('/d/c.md').id, 'c!');
    return s;
  }

  it('closes a clean tab at once', async () => {
    const { docs, state, tab } = await threeTabs();
    docs.closeTab(tab('/d/b.md').id);
    expect(state().tabs.map((t) => t.title)).toEqual(['欢迎', 'a.md', 'c.md']);
  });

  it('asks about the dirty tabs, in tab order, and answers 取消 / 不保存 / 保存', async () => {
    const { docs, log, state, tab, disk } = await threeTabs();
    const welcome = state().tabs[0].id;
    docs.closeOthers(welcome);
    expect(docs.dirtyAmong(log.prompt!.ids).map((t) => t.title)).toEqual(['a.md', 'c.md']);

    // 取消: nothing closes.
    log.prompt = null;
    expect(state().tabs).toHaveLength(4);

    // 不保存: the dirty tabs close unsaved.
    docs.closeRight(tab('/d/b.md').id);
    docs.discardAndClose(log.prompt!);
    expect(state().tabs.map((t) => t.title)).toEqual(['欢迎', 'a.md', 'b.md']);
    expect(disk.writes).toEqual([]);

    // 保存: writes the dirty tab, then closes.
    docs.closeOthers(welcome);
    await docs.saveAndClose(log.prompt!);
    expect(disk.writes.map((w) => [w.path, w.content])).toEqual([['/d/a.md', 'a!']]);
    expect(log.prompt).toBeNull();
    expect(state().tabs.map((t) => t.title)).toEqual(['欢迎']);
  });

  it('a failing save stops the close and keeps the dialog open', async () => {
    const { docs, log, state, disk } = await threeTabs();
    docs.closeOthers(state().tabs[0].id);
    disk.failWrite = '写入临时文件失败：No space left on device (os error 28)';
    await docs.saveAndClose(log.prompt!);
    expect(log.prompt).not.toBeNull();
    expect(state().tabs).toHaveLength(4);
    expect(log.errors).toEqual(['写入临时文件失败：No space left on device (os error 28)']);
  });
});

describe('text the editor has not reported yet', () => {
  // Tabs 欢迎, a.md, b.md, c.md; "typed" has text in its editor that the
  // editor has not reported.
  async function typedIn(typed: string) {
    const s = setup();
    for (const n of ['a', 'b', 'c']) {
      s.disk.put(`/d/${n}.md`, { content: n });
      await s.docs.openDocument(`/d/${n}.md`);
    }
    const id = s.tab(`/d/${typed}.md`).id;
    s.type(id, `${typed} lost?`);
    return { ...s, id };
  }

  // close flow, the tab typed in, the tab the flow is called on, tabs left after 保存
  const closes: [string, string, string, string[]][] = [
    ['closeTab', 'b', 'b', ['欢迎', 'a.md', 'c.md']],
    ['closeOthers', 'b', 'a', ['a.md']],
    ['closeRight', 'c', 'a', ['欢迎', 'a.md']],
  ];
  it.each(closes)('%s asks about it and 保存 writes what was typed', async (flow, typed, on, left) => {
    const { docs, log, state, tab, disk } = await typedIn(typed);
    docs[flow as 'closeTab' | 'closeOthers' | 'closeRight'](tab(`/d/${on}.md`).id);
    expect(log.prompt).not.toBeNull();
    expect(docs.dirtyAmong(log.prompt!.ids).map((t) => t.content)).toEqual([`${typed} lost?`]);
    await docs.saveAndClose(log.prompt!);
    expect(disk.writes.map((w) => [w.path, w.content])).toEqual([[`/d/${typed}.md`, `${typed} lost?`]]);
    expect(state().tabs.map((t) => t.title)).toEqual(left);
  });

  it('an edit undone before the report closes without a question', async () => {
    const { docs, log, state, id, type } = await typedIn('b');
    type(id, 'b');
    docs.closeTab(id);
    expect(log.prompt).toBeNull();
    expect(state().tabs.map((t) => t.title)).toEqual(['欢迎', 'a.md', 'c.md']);
  });

  it('a save given the record from before the typing writes what was typed', async () => {
    const { docs, disk, tab, id } = await typedIn('a');
    const before = tab('/d/a.md');
    expect(isDirty(before)).toBe(true);
    expect(await docs.saveDocument({ ...before, content: 'a' }, false)).toBe(true);
    expect(disk.writes.map((w) => w.content)).toEqual(['a lost?']);
    expect(isDirty(tab('/d/a.md'))).toBe(false);
    expect(docs.takePendingText(id)?.content).toBe('a lost?');
  });

  it('a reload from disk never replaces what was typed', async () => {
    const { docs, disk, tab, unreported, id } = await typedIn('a');
    disk.put('/d/a.md', { content: 'theirs' });
    await docs.reloadFromDisk(tab('/d/a.md'), 'a');
    expect(unreported.has(id)).toBe(false);
    expect(tab('/d/a.md')).toMatchObject({ content: 'a lost?', savedContent: 'a' });
  });

  it('takeAllPendingText gives every tab with its latest text', async () => {
    const { docs, type, tab } = await typedIn('a');
    type(tab('/d/c.md').id, 'c lost?');
    expect(docs.takeAllPendingText().tabs.map((t) => [t.title, t.content, isDirty(t)])).toEqual([
      ['欢迎', 'hi', false],
      ['a.md', 'a lost?', true],
      ['b.md', 'b', false],
      ['c.md', 'c lost?', true],
    ]);
  });
});
