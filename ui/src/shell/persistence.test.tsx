// @vitest-environment jsdom
// The controller with the real browser-storage adapters over an in-memory
// storage and a fake desktop host: the start-up offer of drafts, restoring and
// discarding them, the registry of other windows, quitting without saving,
// the delayed saving of preferences and the recent list.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileStat, RecoveryEntry, TextFile } from '../bridge/platform';
import { draftMetaLine, RecoveryDialog } from '../dialogs/RecoveryDialog';
import type { KeyValueStorage } from '../storage/browserStorage';
import { createWebPersistence } from '../storage/adapters';
import { byText, cleanup, fire, render, settle } from '../testing/testRender';
import { App } from './App';
import { documentWindowLabel, documentWindowUrl, openInNewWindow } from './documentWindows';
import type { PersistencePort } from '../common/persistencePort';
import { DEFAULT_UI_PREFERENCES } from '../common/preferences';
import { usePreferences } from './usePreferences';
import { useRecentFiles } from './useRecentFiles';

function memoryStorage(): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
}

function fakeHost() {
  const files = new Map<string, TextFile>();
  const calls: string[] = [];
  const closeListeners: (() => void)[] = [];
  const bridge = {
    isDesktop: () => true,
    readTextFile: async (path: string) => {
      const f = files.get(path);
      if (!f) throw `读取文件失败：${path}`;
      return f;
    },
    writeTextFile: async (path: string, content: string) => {
      files.set(path, { content, encoding: 'UTF-8', lineEnding: 'LF', hadBom: false });
    },
    statFile: async (path: string): Promise<FileStat> => ({ exists: files.has(path), mtimeMs: 1, size: files.get(path)?.content.length ?? 0 }),
    pickMarkdownFile: async () => null,
    pickMarkdownSavePath: async () => null,
    browserPickMarkdown: async () => null,
    downloadText: () => undefined,
    takePendingOpenFiles: async () => [],
    registerFileAssociation: async () => '',
  };
  window.__VANTOREL_SHELL__ = {
    invoke: async () => null,
    window: {
      label: 'main',
      destroy: async () => void calls.push('destroy'),
      onCloseRequested: (cb: () => void) => {
        closeListeners.push(cb);
        return () => closeListeners.splice(closeListeners.indexOf(cb), 1);
      },
    },
    event: { listen: async () => () => undefined, emit: async () => undefined },
  } as never;
  const put = (path: string, content: string) => files.set(path, { content, encoding: 'UTF-8', lineEnding: 'LF', hadBom: false });
  return { bridge, files, calls, put, closeListeners };
}

const draft = (docKey: string, path: string | null, title: string, content: string, updatedAt = 1): RecoveryEntry => ({
  docKey,
  path,
  title,
  content,
  updatedAt,
});

const tabTitles = (root: HTMLElement) => [...root.querySelectorAll('.tab-title')].map((e) => e.textContent);
const offered = (root: HTMLElement) => [...root.querySelectorAll('.recovery-list b')].map((e) => e.textContent);
const restoreButton = (root: HTMLElement, title: string) =>
  [...root.querySelectorAll('.recovery-list li')].find((li) => li.querySelector('b')!.textContent === title)!.querySelector('.recovery-actions button.primary')!;

beforeEach(() => {
  window.history.replaceState(null, '', '/');
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  delete window.__VANTOREL_SHELL__;
  vi.useRealTimers();
});

async function startWith(drafts: RecoveryEntry[], setupHost: (h: ReturnType<typeof fakeHost>) => void = () => undefined) {
  const host = fakeHost();
  setupHost(host);
  const storage = memoryStorage();
  const persistence = createWebPersistence(storage);
  for (const d of [...drafts].reverse()) await persistence.saveDraft(d);
  const r = render(<App bridge={host.bridge} persistence={persistence} />);
  for (let i = 0; i < 10; i++) await settle();
  const stored = async () => (await persistence.listDrafts()).map((d) => d.docKey);
  return { host, r, persistence, stored };
}

/** A window with /d/a.md open, holding the text "mine" restored from its draft (dirty). */
async function restoredFile() {
  const host = fakeHost();
  host.put('/d/a.md', 'disk');
  const persistence = createWebPersistence(memoryStorage());
  await persistence.saveDraft(draft('path:/d/a.md', '/d/a.md', 'a.md', 'mine', 2));
  const r = render(<App bridge={host.bridge} persistence={persistence} />);
  for (let i = 0; i < 10; i++) await settle();
  fire(restoreButton(r.container, 'a.md'), 'click');
  await settle(10);
  return { host, r, persistence };
}

/** Storage whose draft writes or deletions, once `held`, wait for `release()`. */
function heldPersistence(base: PersistencePort, what: 'saveDraft' | 'deleteDraft') {
  const state = { held: false, release: () => undefined as void };
  const gate = new Promise<void>((r) => (state.release = r));
  const persistence: PersistencePort = {
    ...base,
    saveDraft: async (entry) => {
      if (state.held && what === 'saveDraft') await gate;
      return base.saveDraft(entry);
    },
    deleteDraft: async (k) => {
      if (state.held && what === 'deleteDraft') await gate;
      await base.deleteDraft(k);
    },
  };
  return { persistence, state };
}

describe('the drafts of an earlier run at start-up', () => {
  it('purges drafts already in their file, hides those a live window holds, and offers the rest newest first', async () => {
    window.localStorage.setItem(
      'vt-window-docs',
      JSON.stringify({ other: { keys: ['path:/d/held.md'], ts: Date.now() }, dead: { keys: ['untitled:old'], ts: Date.now() - 60_000 } }),
    );
    const { r, stored } = await startWith(
      [
        draft('untitled:t1', null, '未命名', '草稿😀', 3),
        draft('path:/d/same.md', '/d/same.md', 'same.md', 'on disk', 2),
        draft('path:/d/a.md', '/d/a.md', 'a.md', 'mine', 2),
        draft('path:/d/held.md', '/d/held.md', 'held.md', 'held', 2),
        draft('untitled:old', null, '旧稿', 'old', 1),
      ],
      (h) => {
        h.put('/d/same.md', 'on disk');
        h.put('/d/a.md', 'disk');
        h.put('/d/held.md', 'disk');
      },
    );
    expect(r.container.querySelector('.modal h3')?.textContent).toBe('发现未保存的草稿');
    expect(offered(r.container)).toEqual(['未命名', 'a.md', '旧稿']);
    expect(r.container.querySelector('.recovery-meta span')!.textContent).toBe(draftMetaLine({ updatedAt: 3, content: '草稿😀' }));
    expect(draftMetaLine({ updatedAt: 3, content: '草稿😀' }).endsWith(' · 4 字')).toBe(true);
    expect(await stored()).not.toContain('path:/d/same.md');
    // This window now claims the offered keys, for other windows starting.
    const members = JSON.parse(window.localStorage.getItem('vt-window-docs')!);
    expect(Object.keys(members)).toHaveLength(2);
    expect(Object.keys(members)).toContain('other');
    const mine = Object.entries(members).find(([k]) => k !== 'other')![1] as { keys: string[] };
    expect(mine.keys).toEqual(expect.arrayContaining(['untitled:t1', 'path:/d/a.md', 'untitled:old']));
  });

  it('restores into the open tab of the same file (no second tab), as an untitled tab when the file is gone, and deletes each draft', async () => {
    window.history.replaceState(null, '', '/index.html?file=%2Fd%2Fa.md');
    const { r, stored } = await startWith(
      [draft('path:/d/a.md', '/d/a.md', 'a.md', 'mine', 3), draft('path:/d/gone.md', '/d/gone.md', 'gone.md', 'lost text', 2), draft('untitled:t1', null, '笔记', 'note', 1)],
      (h) => h.put('/d/a.md', 'disk'),
    );
    expect(tabTitles(r.container)).toEqual(['欢迎', 'a.md']);
    fire(restoreButton(r.container, 'a.md'), 'click');
    await settle(10);
    fire(restoreButton(r.container, 'gone.md'), 'click');
    await settle(10);
    fire(restoreButton(r.container, '笔记'), 'click');
    await settle(10);
    expect(r.container.querySelector('.modal')).toBeNull();
    expect(tabTitles(r.container)).toEqual(['欢迎', 'a.md', 'gone.md', '笔记']);
    expect(r.container.querySelectorAll('.tab-dirty')).toHaveLength(3);
    expect(await stored()).toEqual([]);
  });

  it('丢弃 deletes a draft; 稍后再说 hides the dialog and keeps the rest stored', async () => {
    const { r, stored } = await startWith([draft('untitled:a', null, '甲', 'a', 2), draft('untitled:b', null, '乙', 'b', 1)]);
    fire(byText(r.container, '.recovery-actions button', '丢弃'), 'click');
    await settle();
    expect(offered(r.container)).toEqual(['乙']);
    expect(await stored()).toEqual(['untitled:b']);
    fire(byText(r.container, '.modal-actions button', '稍后再说'), 'click');
    await settle();
    expect(r.container.querySelector('.modal')).toBeNull();
    expect(await stored()).toEqual(['untitled:b']);
  });

  it('renders nothing with no drafts', () => {
    const r = render(<RecoveryDialog items={[]} onRestore={vi.fn()} onDiscard={vi.fn()} onClose={vi.fn()} />);
    expect(r.container.innerHTML).toBe('');
  });
});

describe('quitting', () => {
  it('不保存退出 destroys the window only after the file drafts were deleted; untitled drafts stay', async () => {
    const host = fakeHost();
    host.put('/d/a.md', 'disk');
    const base = createWebPersistence(memoryStorage());
    await base.saveDraft(draft('path:/d/a.md', '/d/a.md', 'a.md', 'mine', 2));
    await base.saveDraft(draft('untitled:t1', null, '笔记', 'note', 1));
    const { persistence, state: hold } = heldPersistence(base, 'deleteDraft');
    const r = render(<App bridge={host.bridge} persistence={persistence} />);
    for (let i = 0; i < 10; i++) await settle();
    // Restoring both leaves a dirty file tab and a dirty untitled tab.
    fire(restoreButton(r.container, 'a.md'), 'click');
    await settle(10);
    fire(restoreButton(r.container, '笔记'), 'click');
    await settle(10);
    expect(r.container.querySelectorAll('.tab-dirty')).toHaveLength(2);

    host.closeListeners[0]();
    await settle(10);
    expect(r.container.querySelector('.modal h3')?.textContent).toBe('退出前保存？');
    const atClose = await base.listDrafts();
    expect(atClose.map((d) => [d.path, d.content]).sort()).toEqual([['/d/a.md', 'mine'], [null, 'note']].sort());
    const untitledKey = atClose.find((d) => d.path === null)!.docKey;
    hold.held = true;
    fire(byText(r.container, '.modal-actions button', '不保存退出'), 'click');
    await settle(10);
    expect(host.calls).not.toContain('destroy');
    hold.release();
    await settle(10);
    expect(host.calls).toContain('destroy');
    expect((await base.listDrafts()).map((d) => d.docKey)).toEqual([untitledKey]);
    // The window left the registry before it went.
    expect(window.localStorage.getItem('vt-window-docs')).toBeNull();
  });
});

describe('the quit question names what it asks about', () => {
  // Files restored from drafts are dirty; the drafts written at the close
  // request wait for `release`, and the active file is saved meanwhile.
  it.each([
    ['the only document asked about is saved: the window goes without asking', ['a'], null],
    ['one of two is saved: the question names the other', ['a', 'b'], '以下文档有未保存的修改：a.md。未命名草稿已自动留存，下次启动可恢复。'],
  ])('%s', async (_name, names, question) => {
    const host = fakeHost();
    const base = createWebPersistence(memoryStorage());
    for (const n of names) {
      host.put(`/d/${n}.md`, 'disk');
      await base.saveDraft(draft(`path:/d/${n}.md`, `/d/${n}.md`, `${n}.md`, `mine ${n}`, 2));
    }
    const { persistence, state: hold } = heldPersistence(base, 'saveDraft');
    const r = render(<App bridge={host.bridge} persistence={persistence} />);
    for (let i = 0; i < 10; i++) await settle();
    for (const n of names) {
      fire(restoreButton(r.container, `${n}.md`), 'click');
      await settle(10);
    }
    expect(r.container.querySelectorAll('.tab-dirty')).toHaveLength(names.length);
    const saved = r.container.querySelector('.tab.active .tab-title')!.textContent!;

    hold.held = true;
    host.closeListeners[0]();
    await settle(10);
    expect(r.container.querySelector('.modal')).toBeNull();
    fire(window, 'keydown', { key: 's', ctrlKey: true });
    await settle(10);
    expect(host.files.get(`/d/${saved}`)?.content).toMatch(/^mine /);
    hold.release();
    await settle(10);

    if (question === null) {
      expect(r.container.querySelector('.modal')).toBeNull();
      expect(host.calls).toContain('destroy');
    } else {
      expect(r.container.querySelector('.modal h3')?.textContent).toBe('退出前保存？');
      expect(r.container.querySelector('.modal p')?.textContent).toBe(question);
      expect(host.calls).not.toContain('destroy');
    }
  });

  it('an autosave that saves the last document asked about while the question shows lets the window go', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { host, r } = await restoredFile();
    host.closeListeners[0]();
    await settle(10);
    expect(r.container.querySelector('.modal p')?.textContent).toBe(
      '以下文档有未保存的修改：a.md。未命名草稿已自动留存，下次启动可恢复。',
    );
    act(() => vi.advanceTimersByTime(DEFAULT_UI_PREFERENCES.autosaveSeconds * 1000));
    await settle(10);
    expect(host.files.get('/d/a.md')?.content).toBe('mine');
    expect(r.container.querySelector('.modal')).toBeNull();
    expect(host.calls).toContain('destroy');
  });
});

describe('the close question names what it asks about', () => {
  it('an autosave that saves the tab asked about while the question shows closes the tab as asked', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { host, r } = await restoredFile();
    fire(window, 'keydown', { key: 'w', ctrlKey: true });
    await settle(10);
    expect(r.container.querySelector('.modal p')?.textContent).toBe('「a.md」有未保存的修改，关闭前是否保存？');
    act(() => vi.advanceTimersByTime(DEFAULT_UI_PREFERENCES.autosaveSeconds * 1000));
    await settle(10);
    expect(host.files.get('/d/a.md')?.content).toBe('mine');
    // No question about no document: the tab closes, its text saved.
    expect(r.container.querySelector('.modal')).toBeNull();
    expect(tabTitles(r.container)).not.toContain('a.md');
  });
});

describe('discarded text stays discarded', () => {
  it('a snapshot that comes due after 不保存退出 but before the window is gone writes no draft again', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    // A snapshot's write goes out in a task of its own.
    const snapshot = async () => {
      act(() => vi.advanceTimersByTime(6000));
      await new Promise((done) => setTimeout(done, 10));
      await settle(10);
    };
    const { host, r, persistence } = await restoredFile();
    // The snapshot keeps the restored text as this window's draft.
    await snapshot();
    expect((await persistence.listDrafts()).map((d) => d.content)).toEqual(['mine']);

    host.closeListeners[0]();
    await settle(10);
    fire(byText(r.container, '.modal-actions button', '不保存退出'), 'click');
    await settle(10);
    expect(host.calls).toContain('destroy');
    expect(await persistence.listDrafts()).toEqual([]);
    // The window takes a moment to go; the snapshot timer fires meanwhile.
    await snapshot();
    expect(await persistence.listDrafts()).toEqual([]);
  });
});

describe('preferences and the recent list', () => {
  function Probe(props: { persistence: PersistencePort; api: { current: ReturnType<typeof usePreferences> | null } }) {
    props.api.current = usePreferences(props.persistence);
    return null;
  }

  it.each([
    ['stored preferences: their merge is saved 400 ms after loading', '{"sidebar":false}', 1],
    ['nothing stored: nothing saved until a change', null, 0],
  ])('%s; three changes 100 ms apart give one save, 400 ms after the last', async (_n, storedText, afterLoad) => {
    vi.useFakeTimers();
    const saved: string[] = [];
    const persistence = { ...createWebPersistence(memoryStorage()), loadUiPreferences: async () => storedText, saveUiPreferences: (t: string) => void saved.push(t) };
    const api = { current: null as ReturnType<typeof usePreferences> | null };
    render(<Probe persistence={persistence} api={api} />);
    // A change before loading starts no timer.
    act(() => api.current!.setPrefs((p) => ({ ...p, focusMode: true })));
    act(() => vi.advanceTimersByTime(1000));
    expect(saved).toEqual([]);
    await act(async () => api.current!.loadStored(() => false));
    act(() => vi.advanceTimersByTime(399));
    expect(saved).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(saved).toHaveLength(afterLoad);
    for (const n of [11, 12, 13]) {
      act(() => api.current!.setPrefs((p) => ({ ...p, autosaveSeconds: n, s3: { ...p.s3, secretKey: 'sk' } })));
      act(() => vi.advanceTimersByTime(100));
    }
    act(() => vi.advanceTimersByTime(299));
    expect(saved).toHaveLength(afterLoad);
    act(() => vi.advanceTimersByTime(1));
    expect(saved).toHaveLength(afterLoad + 1);
    const last = JSON.parse(saved[saved.length - 1]);
    expect(last.autosaveSeconds).toBe(13);
    expect(last.focusMode).toBe(true);
    expect(last.s3).not.toHaveProperty('secretKey');
    expect(last.sidebar).toBe(storedText ? false : DEFAULT_UI_PREFERENCES.sidebar);
  });

  it('remembering moves a path to the front, keeps ten, and compares paths exactly', async () => {
    const storage = memoryStorage();
    storage.setItem('vantorel:recent', JSON.stringify(['/start.md']));
    const persistence = createWebPersistence(storage);
    const api = { current: null as ReturnType<typeof useRecentFiles> | null };
    function RecentProbe() {
      api.current = useRecentFiles({ ...persistence, initialRecentPaths: () => ['/start.md'] });
      return null;
    }
    render(<RecentProbe />);
    expect(api.current!.recentPaths).toEqual(['/start.md']);
    for (let i = 0; i < 11; i++) act(() => api.current!.rememberRecentFile(`/d/${i}.md`));
    act(() => api.current!.rememberRecentFile('/d/3.md'));
    act(() => api.current!.rememberRecentFile('C:\\w\\x.md'));
    act(() => api.current!.rememberRecentFile('C:/w/x.md'));
    expect(api.current!.recentPaths).toEqual(['C:/w/x.md', 'C:\\w\\x.md', '/d/3.md', '/d/10.md', '/d/9.md', '/d/8.md', '/d/7.md', '/d/6.md', '/d/5.md', '/d/4.md']);
    // The browser list counts the two spellings as one file.
    expect(JSON.parse(storage.getItem('vantorel:recent')!).filter((e: { path: string }) => e.path.endsWith('x.md'))).toHaveLength(1);
  });
});

describe('the workspace folder', () => {
  it('is stored once per change, through the persistence port only', async () => {
    const host = fakeHost();
    host.put('/w', '');
    const invoked: string[] = [];
    window.__VANTOREL_SHELL__!.invoke = (async (cmd: string, args?: { key?: string; path?: string }) => {
      invoked.push(`${cmd} ${args?.key ?? args?.path ?? ''}`.trim());
      return null;
    }) as never;
    const storage = memoryStorage();
    storage.setItem('vantorel:lastWorkspace', '/w');
    const base = createWebPersistence(storage);
    const writes: string[] = [];
    const persistence: PersistencePort = {
      ...base,
      setLastWorkspace: (path) => {
        writes.push(`last ${path}`);
        base.setLastWorkspace(path);
      },
      addWorkspace: (path) => {
        writes.push(`add ${path}`);
        base.addWorkspace(path);
      },
    };
    const r = render(<App bridge={host.bridge} persistence={persistence} />);
    for (let i = 0; i < 10; i++) await settle();
    expect(r.container.querySelector('.sidebar')).not.toBeNull();
    // The folder taken at start-up is a change from none: recorded once, and
    // nothing else writes the key (no direct database or browser writes).
    expect(writes).toEqual(['add /w', 'last /w']);
    expect(invoked.filter((c) => /^(db_workspace_add|db_pref_set)/.test(c))).toEqual([]);
  });
});

describe('document windows', () => {
  it('two windows made in the same millisecond get distinct labels, both document labels', () => {
    const labels = [documentWindowLabel(5000), documentWindowLabel(5000), documentWindowLabel(5000), documentWindowLabel(5001)];
    expect(labels).toEqual(['doc-5000', 'doc-5000-1', 'doc-5000-2', 'doc-5001']);
    for (const l of labels) expect(l).toMatch(/^doc-[A-Za-z0-9\-/:_]+$/);
    expect(documentWindowUrl('/d/a b#c.md')).toBe('index.html?file=%2Fd%2Fa%20b%23c.md');
  });
});

describe('opening a document in a new window', () => {
  it('asks the shell for a "doc-" window showing the file, and reports a failure with its text', async () => {
    fakeHost();
    const created: [string, unknown][] = [];
    let fail: string | null = null;
    (window.__VANTOREL_SHELL__ as unknown as { webview: unknown }).webview = {
      create: async (label: string, opts: unknown) => {
        if (fail) throw fail;
        created.push([label, opts]);
      },
    };
    const errors: string[] = [];
    await openInNewWindow('/d/笔记 1.md', (t) => errors.push(t));
    expect(created).toHaveLength(1);
    expect(created[0][0]).toMatch(/^doc-\d+(-\d+)?$/);
    expect(created[0][1]).toEqual({
      url: 'index.html?file=%2Fd%2F%E7%AC%94%E8%AE%B0%201.md',
      title: '笔记 1.md',
      width: 1280,
      height: 820,
      minWidth: 920,
      minHeight: 600,
      decorations: false,
    });
    fail = 'a window with the label "doc-1" already exists';
    await openInNewWindow('/d/a.md', (t) => errors.push(t));
    expect(errors).toEqual(['打开新窗口失败：a window with the label "doc-1" already exists']);
    // In a plain browser nothing happens.
    delete window.__VANTOREL_SHELL__;
    await openInNewWindow('/d/a.md', (t) => errors.push(t));
    expect(errors).toHaveLength(1);
  });
});
