// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DirEntry } from '../bridge/platform';
import type { ConfirmSpec, PromptSpec } from '../dialogs/specs';
import type { Documents } from '../editor/documents';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import { createTab, docKeyOf, tabsReducer, type Tab, type TabsState } from '../editor/tabs';
import { createDraftKeeper } from '../storage/drafts';
import { NO_MODALS, modalsReducer } from './modals';
import { createOutsideChanges } from './outsideChanges';
import { movedPath } from './movedPaths';
import type { PersistencePort } from '../common/persistencePort';
import { createStore, createValueStore } from '../common/store';
import { createWorkspaceOps, type DeleteAnswer, type WorkspaceBridge } from './useWorkspace';

// A window around the operations: a real tabs store, a disk of known paths,
// the dialogs as the last spec given, and a log of what was said and stored.
function windowWith(opts: { tabs?: { path: string | null; content?: string; saved?: string }[]; trash?: DeleteAnswer[]; drafts?: boolean } = {}) {
  const tabs = (opts.tabs ?? []).map((t) =>
    createTab({ path: t.path, title: t.path?.split(/[\\/]/).pop(), content: t.content ?? 'x', savedContent: t.saved ?? t.content ?? 'x' }),
  );
  const store = createStore(tabsReducer, { tabs, activeId: tabs[0]?.id ?? null } as TabsState);
  const disk = new Set<string>();
  const log: string[] = [];
  let prompt: PromptSpec | null = null;
  let confirm: ConfirmSpec | null = null;
  let recent = tabs.map((t) => t.path!).filter(Boolean);
  const trash = [...(opts.trash ?? [])];
  const bridge: WorkspaceBridge = {
    isDesktop: () => true,
    pickFolder: async () => '/picked',
    statFile: async (p) => ({ exists: disk.has(p), mtimeMs: 0, size: 0 }),
    createTextFile: async (p) => {
      if (disk.has(p)) throw '同名文件已存在';
      disk.add(p);
      log.push(`create ${p}`);
    },
    createDir: async (p) => void log.push(`mkdir ${p}`),
    renamePath: async (from, to) => {
      if (disk.has(to)) throw '目标名称已存在';
      log.push(`rename ${from} -> ${to}`);
    },
    deleteToTrash: async (p, allowPermanent) => {
      log.push(`delete ${p} ${allowPermanent}`);
      return trash.shift() ?? 'trash';
    },
    revealInExplorer: async () => {
      throw '打开资源管理器失败：没有文件管理器';
    },
  };
  const docs = {
    openDocument: async (path: string) => {
      log.push(`open ${path}`);
      store.dispatch({ type: 'open', tab: createTab({ path, title: path.split('/').pop(), content: '' }) });
    },
    takePendingText: (id: string) => store.getState().tabs.find((t) => t.id === id) ?? null,
  } as unknown as Documents;
  const persistence = {
    saveDraft: vi.fn(async () => opts.drafts ?? true),
  } as unknown as PersistencePort;
  const deps = {
    bridge,
    persistence,
    tabs: store,
    workspace: createValueStore<string | null>(null),
    docs,
    area: () => ({ handleOf: () => null }) as unknown as EditorAreaApi,
    setPromptSpec: (s: PromptSpec | null) => void (prompt = s),
    setConfirmSpec: (s: ConfirmSpec | null) => void (confirm = s),
    showError: (t: string | null) => void log.push(`error ${t}`),
    showNotice: (t: string) => void log.push(`notice ${t}`),
    bumpTreeRefresh: () => void log.push('refresh'),
    setPrefs: vi.fn(),
    setSidebarMode: vi.fn(),
    retargetRecent: (map: (p: string) => string | null) => void (recent = recent.map((p) => map(p) ?? p)),
    forgetRecent: (p: string) => void log.push(`forget recent ${p}`),
    dropOwnDraft: (k: string) => void log.push(`delete draft ${k}`),
    keepDraft: (t: Tab) =>
      persistence.saveDraft({ docKey: docKeyOf(t), path: t.path, title: t.title, content: t.content, updatedAt: 1 }),
    rekeyDrafts: (from: string, to: string) => void log.push(`rekey ${from} -> ${to}`),
  };
  const ops = createWorkspaceOps(deps);
  const answer = async (text: string) => {
    const p = prompt!;
    p.submit(text);
    await new Promise((r) => setTimeout(r, 0));
  };
  const agree = async () => {
    confirm!.onOk();
    await new Promise((r) => setTimeout(r, 0));
  };
  return {
    ops, deps, store, disk, log, answer, agree, persistence,
    prompt: () => prompt,
    confirm: () => confirm,
    recent: () => recent,
    paths: () => store.getState().tabs.map((t) => [t.path, t.title]),
  };
}

const entry = (path: string, isDir = false): DirEntry => ({ name: path.split(/[\\/]/).pop()!, path, isDir });

afterEach(() => localStorage.clear());

describe('where a moved path goes', () => {
  it.each([
    ['/w/a', '/w/a', '/w/b', '/w/b'],
    ['/w/a/x.md', '/w/a', '/w/b', '/w/b/x.md'],
    ['/w/ab', '/w/a', '/w/b', null],
    ['/w/ab/x.md', '/w/a', '/w/b', null],
    ['/W/a', '/w/a', '/w/b', null], // letter case counts
    ['C:\\notes\\a.md', 'C:\\notes\\a.md', 'C:\\notes\\b.md', 'C:\\notes\\b.md'],
    ['C:\\notes\\d\\x.md', 'C:/notes/d', 'C:\\notes\\e', 'C:\\notes\\e\\x.md'],
    ['C:/notes/d/x.md', 'C:\\notes\\d', 'C:/notes/e', 'C:/notes/e/x.md'],
  ])('%s after %s moved to %s: %s', (path, from, to, expected) => {
    expect(movedPath(path, from, to)).toBe(expected);
  });
});

describe('retargeting open tabs', () => {
  it('moves tabs, drafts and recent entries of the entry and what is below it, and nothing else', () => {
    const w = windowWith({ tabs: [{ path: '/w/a' }, { path: '/w/a/x.md', content: 'changed', saved: 'old' }, { path: '/w/ab' }, { path: '/w/ab/y.md' }, { path: null }] });
    w.ops.retargetOpenTabs('/w/a', '/w/b');
    expect(w.paths()).toEqual([
      ['/w/b', 'b'],
      ['/w/b/x.md', 'x.md'],
      ['/w/ab', 'ab'],
      ['/w/ab/y.md', 'y.md'],
      [null, '未命名'],
    ]);
    expect(w.log).toEqual(['rekey /w/a -> /w/b', 'rekey /w/a/x.md -> /w/b/x.md']);
    expect(w.recent()).toEqual(['/w/b', '/w/b/x.md', '/w/ab', '/w/ab/y.md']);
  });

  it('renaming C:\\notes\\a.md to b.md keeps the backslashes', async () => {
    const w = windowWith({ tabs: [{ path: 'C:\\notes\\a.md' }] });
    w.ops.renameEntry(entry('C:\\notes\\a.md'));
    expect(w.prompt()).toMatchObject({ title: '重命名', label: '新名称', initial: 'a.md' });
    await w.answer(' b.md ');
    expect(w.paths()).toEqual([['C:\\notes\\b.md', 'b.md']]);
    expect(w.log).toEqual([
      'rename C:\\notes\\a.md -> C:\\notes\\b.md',
      'rekey C:\\notes\\a.md -> C:\\notes\\b.md',
      'refresh',
      'notice 已重命名为 b.md',
    ]);
  });

  it.each([
    ['the same name', 'a.md', []],
    ['a refused name', 'b:c.md', ['error 名称不合法：不能为空，也不能包含 \\ / : * ? " < > |']],
    ['a taken name', 'taken.md', ['error 目标名称已存在']],
  ])('renaming to %s changes nothing', async (_, name, said) => {
    const w = windowWith({ tabs: [{ path: '/w/a.md' }] });
    w.disk.add('/w/taken.md');
    w.ops.renameEntry(entry('/w/a.md'));
    await w.answer(name);
    expect(w.log).toEqual(said);
    expect(w.paths()).toEqual([['/w/a.md', 'a.md']]);
  });
});

describe('creating entries', () => {
  it.each([
    ['notes', '/w/notes.md'],
    ['  a.TXT ', '/w/a.TXT'],
    ['readme.markdown', '/w/readme.markdown'],
    ['x.mdx', '/w/x.mdx.md'],
  ])('a new document named %j is %s, created and opened', async (name, path) => {
    const w = windowWith();
    w.ops.createDocumentIn('/w');
    expect(w.prompt()).toMatchObject({ title: '新建文档', label: '文件名', initial: '未命名.md' });
    await w.answer(name);
    expect(w.log).toEqual([`create ${path}`, 'refresh', `open ${path}`]);
    expect(w.prompt()).toBeNull();
  });

  it('a document name the rule refuses, or one that exists, creates nothing', async () => {
    const w = windowWith();
    w.disk.add('/w/taken.md');
    w.ops.createDocumentIn('/w');
    await w.answer('a/b');
    w.ops.createDocumentIn('/w');
    await w.answer('taken');
    expect(w.log).toEqual(['error 文件名不合法：不能为空，也不能包含 \\ / : * ? " < > |', 'error 同名文件已存在']);
  });

  it.each([
    [' 资料 ', ['mkdir /w/资料', 'refresh', 'notice 已新建文件夹：资料']],
    ['a:b', ['error 文件夹名不合法：不能为空，也不能包含 \\ / : * ? " < > |']],
    ['..', ['error 文件夹名不合法：不能是“.”或“..”']],
  ])('a new folder named %j', async (name, said) => {
    const w = windowWith();
    w.ops.createFolderIn('/w');
    expect(w.prompt()).toMatchObject({ title: '新建文件夹', label: '文件夹名', initial: '新文件夹' });
    await w.answer(name);
    expect(w.log).toEqual(said);
  });
});

describe('moving entries', () => {
  it.each([
    ['a file onto its own folder', entry('/w/d/a.md'), '/w/d', ['notice 已经在该文件夹中']],
    ['a folder onto itself', entry('/w/d', true), '/w/d', ['error 不能把文件夹移到它自己或它的子文件夹里']],
    ['a folder into its child', entry('/w/d', true), '/w/d/sub', ['error 不能把文件夹移到它自己或它的子文件夹里']],
    ['a file onto a folder with its name', entry('/w/d/same.md'), '/w/e', ['error 目标文件夹中已有同名文件「same.md」']],
    ['a folder onto a folder with its name', entry('/w/d/same', true), '/w/e', ['error 目标文件夹中已有同名文件夹「same」']],
  ])('%s is refused', async (_, e, target, said) => {
    const w = windowWith({ tabs: [{ path: e.path }] });
    w.disk.add('/w/e/same.md');
    w.disk.add('/w/e/same');
    await w.ops.moveEntry(e, target);
    expect(w.log).toEqual(said);
    expect(w.paths()[0][0]).toBe(e.path);
  });

  it('a folder with open documents moves, and its tabs follow', async () => {
    const w = windowWith({ tabs: [{ path: '/w/d/a.md' }, { path: '/w/d/sub/b.md' }, { path: '/w/da.md' }] });
    await w.ops.moveEntry(entry('/w/d', true), '/w/e');
    expect(w.paths()).toEqual([
      ['/w/e/d/a.md', 'a.md'],
      ['/w/e/d/sub/b.md', 'b.md'],
      ['/w/da.md', 'da.md'],
    ]);
    expect(w.log).toEqual([
      'rename /w/d -> /w/e/d',
      'rekey /w/d/a.md -> /w/e/d/a.md',
      'rekey /w/d/sub/b.md -> /w/e/d/sub/b.md',
      'refresh',
      'notice 已移动到「e」',
    ]);
  });
});

describe('deleting entries', () => {
  it('a folder goes to the trash; its tabs close without a question; the clean ones lose their drafts', async () => {
    const w = windowWith({ tabs: [{ path: '/w/d/a.md' }, { path: '/w/d/sub/b.md' }, { path: '/w/da.md' }] });
    w.ops.deleteEntry(entry('/w/d', true));
    expect(w.confirm()).toMatchObject({
      title: '删除到回收站',
      message: '确定把「d」移到系统回收站吗？文件夹内的文档若已打开将一并关闭。',
      confirmLabel: '删除',
    });
    expect(w.log).toEqual([]);
    await w.agree();
    expect(w.paths()).toEqual([['/w/da.md', 'da.md']]);
    expect(w.log).toEqual([
      'delete /w/d false',
      'delete draft path:/w/d/a.md',
      'delete draft path:/w/d/sub/b.md',
      'forget recent /w/d',
      'refresh',
      'notice 已删除 d',
    ]);
  });

  it('documents with unsaved changes are named, and closed only once their draft is kept', async () => {
    const w = windowWith({ tabs: [{ path: '/w/a.md', content: 'typed', saved: 'old' }] });
    const tab = w.store.getState().tabs[0];
    w.ops.deleteEntry(entry('/w/a.md'));
    expect(w.confirm()!.message).toBe(
      '确定把「a.md」移到系统回收站吗？若该文档已打开将一并关闭。\n其中有未保存修改的文档：a.md。它们的恢复草稿会保留，可以在之后恢复。',
    );
    await w.agree();
    expect(w.persistence.saveDraft).toHaveBeenCalledWith(
      expect.objectContaining({ docKey: docKeyOf(tab), path: '/w/a.md', content: 'typed' }),
    );
    expect(w.paths()).toEqual([]);
    expect(w.log).not.toContain('delete draft path:/w/a.md');

    // Without a written draft the tab stays open.
    const kept = windowWith({ tabs: [{ path: '/w/a.md', content: 'typed', saved: 'old' }], drafts: false });
    kept.ops.deleteEntry(entry('/w/a.md'));
    await kept.agree();
    expect(kept.paths()).toEqual([['/w/a.md', 'a.md']]);
  });

  it('the draft of a dirty document outlives the close of its tab, and a clean one’s goes when this window wrote it', async () => {
    const w = windowWith({ tabs: [{ path: '/w/d/a.md', content: 'typed', saved: 'old' }, { path: '/w/d/b.md' }, { path: '/w/d/c.md' }] });
    const stored = new Map<string, string>();
    const keeper = createDraftKeeper(
      {
        saveDraft: async (e) => {
          stored.set(e.docKey, e.content);
          return true;
        },
        deleteDraft: async (k) => void stored.delete(k),
      },
      () => undefined,
    );
    const [dirty, clean, other] = w.store.getState().tabs;
    // An earlier snapshot of the window holds the typed text; b.md had a draft
    // too; c.md has one of an earlier run that this window never saw.
    keeper.tick([dirty, { ...clean, content: 'was typed' }], 1);
    await new Promise((r) => setTimeout(r, 0));
    stored.set(docKeyOf(other), 'typed in an earlier run');
    expect([...stored.keys()].sort()).toEqual([docKeyOf(dirty), docKeyOf(clean), docKeyOf(other)]);
    // The window's clean-up after tabs close.
    const watch = createOutsideChanges({
      tabs: w.store,
      modals: createStore(modalsReducer, NO_MODALS),
      docs: { takePendingText: () => null, reloadFromDisk: vi.fn(), saveDocument: vi.fn(), forgetTab: vi.fn(), diskHoldsSeenText: vi.fn() },
      statFile: async () => ({ exists: true, mtimeMs: 0, size: 0 }),
      fileStats: new Map(),
      writes: { isWriting: () => false, lastWritten: () => undefined },
      conflictMarks: new Set(),
      keeper,
      showNotice: vi.fn(),
    });
    watch.forgetClosedTabs();
    w.store.subscribe(() => watch.forgetClosedTabs());
    const ops = createWorkspaceOps({
      ...w.deps,
      dropOwnDraft: (k) => keeper.dropIfWritten(k),
      keepDraft: (t) => keeper.keep({ docKey: docKeyOf(t), path: t.path, title: t.title, content: t.content, updatedAt: 2 }),
    });
    ops.deleteEntry(entry('/w/d', true));
    await w.agree();
    await new Promise((r) => setTimeout(r, 0));
    expect(w.paths()).toEqual([]);
    expect([...stored.entries()]).toEqual([
      [docKeyOf(dirty), 'typed'],
      [docKeyOf(other), 'typed in an earlier run'],
    ]);
  });

  it('when the trash refuses, nothing is deleted until a second yes', async () => {
    const w = windowWith({ tabs: [{ path: '/w/a.md' }], trash: ['trashRefused', 'permanent'] });
    w.ops.deleteEntry(entry('/w/a.md'));
    await w.agree();
    expect(w.log).toEqual(['delete /w/a.md false']);
    expect(w.paths()).toEqual([['/w/a.md', 'a.md']]);
    expect(w.confirm()).toMatchObject({
      title: '永久删除',
      message: '系统回收站无法接收「a.md」。要永久删除它吗？此操作无法撤销。',
      confirmLabel: '永久删除',
    });
    await w.agree();
    expect(w.paths()).toEqual([]);
    expect(w.log.slice(1)).toEqual([
      'delete /w/a.md true',
      'delete draft path:/w/a.md',
      'forget recent /w/a.md',
      'refresh',
      'notice 已永久删除 a.md（回收站不可用，未进回收站）',
    ]);
  });
});

describe('the workspace folder', () => {
  it('opening a folder shows the files page and the sidebar', async () => {
    const w = windowWith();
    await w.ops.openFolder();
    expect(w.deps.workspace.getState()).toBe('/picked');
    expect(w.deps.setSidebarMode).toHaveBeenCalledWith('files');
    const update = w.deps.setPrefs.mock.calls[0][0];
    expect(update({ sidebar: false })).toEqual({ sidebar: true });
  });

  it('a failed reveal is reported', async () => {
    const w = windowWith();
    await w.ops.revealEntry(entry('/w/a.md'));
    expect(w.log).toEqual(['error 打开资源管理器失败：没有文件管理器']);
  });
});
