// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileStat, TextFile } from '../bridge/platform';
import { createTab } from '../editor/tabs';
import { App, PENDING_EVENT } from './App';
import { decideClose, draftsFailedMessage } from './closeRequest';
import { byText, cleanup, fire, render, settle } from '../testing/testRender';

// The host as the controller sees it: files on a fake disk, a pending list,
// and the shell's window and event facilities.
function fakeHost(label = 'main') {
  const files = new Map<string, TextFile>();
  const pending: string[] = [];
  const listeners = new Map<string, ((p: unknown) => void)[]>();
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
      calls.push(`write ${path}`);
      files.set(path, { content, encoding: 'UTF-8', lineEnding: 'LF', hadBom: false });
    },
    statFile: async (path: string): Promise<FileStat> => ({ exists: files.has(path), mtimeMs: 1, size: 1 }),
    pickMarkdownFile: async () => {
      calls.push('pick');
      return null;
    },
    pickMarkdownSavePath: async (def?: string) => {
      calls.push(`save dialog ${def}`);
      return null;
    },
    browserPickMarkdown: async () => null,
    downloadText: () => undefined,
    takePendingOpenFiles: async () => {
      calls.push('take');
      return pending.splice(0);
    },
    registerFileAssociation: async () => '已设为默认',
  };
  window.__VANTOREL_SHELL__ = {
    invoke: async () => null,
    window: {
      label,
      destroy: async () => {
        calls.push('destroy');
      },
      onCloseRequested: (cb: () => void) => {
        closeListeners.push(cb);
        return () => closeListeners.splice(closeListeners.indexOf(cb), 1);
      },
    },
    event: {
      listen: async (name: string, cb: (p: unknown) => void) => {
        listeners.set(name, [...(listeners.get(name) ?? []), cb]);
        return () => listeners.set(name, (listeners.get(name) ?? []).filter((x) => x !== cb));
      },
      emit: async () => undefined,
    },
  } as never;
  const put = (path: string, content: string) =>
    files.set(path, { content, encoding: 'UTF-8', lineEnding: 'LF', hadBom: false });
  const emit = (name: string) => (listeners.get(name) ?? []).forEach((cb) => cb(null));
  return { bridge, files, pending, calls, put, emit, closeListeners, listeners };
}

const tabTitles = (root: HTMLElement) => [...root.querySelectorAll('.tab-title')].map((e) => e.textContent);
const activeTitle = (root: HTMLElement) => root.querySelector('.tab.active .tab-title')?.textContent;

beforeEach(() => {
  window.history.replaceState(null, '', '/');
});
afterEach(() => {
  cleanup();
  delete window.__VANTOREL_SHELL__;
  vi.useRealTimers();
});

describe('start-up', () => {
  it('starts with the welcome tab, then opens the page address file and the pending files in order', async () => {
    const host = fakeHost('main');
    host.put('/d/page.md', 'page');
    host.put('/d/one.md', '1');
    host.put('/d/two.md', '2');
    host.pending.push('/d/one.md', '/d/two.md');
    window.history.replaceState(null, '', '/index.html?file=%2Fd%2Fpage.md');
    const r = render(<App bridge={host.bridge} persistence={null} />);
    expect(tabTitles(r.container)[0]).toBe('欢迎');
    await settle();
    expect(tabTitles(r.container)).toEqual(['欢迎', 'page.md', 'one.md', 'two.md']);

    // A later start hands over another file.
    host.put('/d/three.md', '3');
    host.pending.push('/d/three.md');
    host.emit(PENDING_EVENT);
    await settle();
    expect(tabTitles(r.container)).toEqual(['欢迎', 'page.md', 'one.md', 'two.md', 'three.md']);
    expect(activeTitle(r.container)).toBe('three.md');
  });

  it('a document window neither takes pending files nor listens for them', async () => {
    const host = fakeHost('doc-1734000000000');
    host.put('/d/one.md', '1');
    host.pending.push('/d/one.md');
    const r = render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    expect(host.calls).not.toContain('take');
    expect(host.listeners.get(PENDING_EVENT) ?? []).toEqual([]);
    expect(tabTitles(r.container)).toEqual(['欢迎']);
  });

  it('a page address naming a missing file shows the error and keeps the welcome tab active', async () => {
    const host = fakeHost();
    window.history.replaceState(null, '', '/index.html?file=%2Fgone.md');
    const r = render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    expect(r.container.querySelector('.modal h3')?.textContent).toBe('操作失败');
    expect(r.container.querySelector('.modal')?.textContent).toContain('读取文件失败：/gone.md');
    expect(activeTitle(r.container)).toBe('欢迎');
    // The error dialog closes from its backdrop.
    fire(r.container.querySelector('.modal-backdrop')!, 'click');
    expect(r.container.querySelector('.modal')).toBeNull();
  });
});

describe('keyboard', () => {
  it.each([
    ['ctrl+n adds an untitled tab', { key: 'n', ctrlKey: true }, (r: HTMLElement) => expect(tabTitles(r)).toEqual(['欢迎', '未命名'])],
    ['ctrl+w closes the active tab', { key: 'w', ctrlKey: true }, (r: HTMLElement) => expect(r.querySelector('.empty-state')).not.toBeNull()],
    ['ctrl+= zooms in', { key: '=', ctrlKey: true }, (r: HTMLElement) => expect(r.querySelector('.statusbar')?.textContent).toContain('110%')],
    ['ctrl+- zooms out', { key: '-', ctrlKey: true }, (r: HTMLElement) => expect(r.querySelector('.statusbar')?.textContent).toContain('90%')],
  ])('%s', async (_n, key, check) => {
    const host = fakeHost();
    const r = render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    fire(document.body, 'keydown', key);
    await settle();
    check(r.container);
  });

  it.each([
    [{ key: 's', ctrlKey: true }, 'save dialog 欢迎.md'],
    [{ key: 'S', ctrlKey: true, shiftKey: true }, 'save dialog 欢迎.md'],
    [{ key: 'o', ctrlKey: true }, 'pick'],
  ])('%j reaches the host dialog', async (key, call) => {
    const host = fakeHost();
    render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    fire(document.body, 'keydown', key);
    await settle();
    expect(host.calls).toContain(call);
  });

  it('no shortcut runs during composition or while the about box is open', async () => {
    const host = fakeHost();
    const r = render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    fire(document.body, 'keydown', { key: 'n', ctrlKey: true, isComposing: true });
    fire(byText(r.container, '.menu-title', '帮助'), 'click');
    fire(byText(r.container, '.menu-item', '关于 vantorel'), 'click');
    fire(document.body, 'keydown', { key: 'n', ctrlKey: true });
    expect(tabTitles(r.container)).toEqual(['欢迎']);
    expect(r.container.querySelector('.modal')?.textContent).toContain('版本 0.1.0（阶段 1）');
  });

  it('a rebinding from the shortcut settings takes effect at once', async () => {
    const host = fakeHost();
    const r = render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    fire(byText(r.container, '.menu-title', '帮助'), 'click');
    fire(byText(r.container, '.menu-item', '快捷键设置…'), 'click');
    const row = r.container.querySelector('[data-action="new"]')!;
    fire(byText(row, 'button', '修改'), 'click');
    fire(window, 'keydown', { key: 'j', ctrlKey: true, altKey: true });
    expect(row.querySelector('.kbd')?.textContent).toBe('Ctrl+Alt+J');
    fire(byText(r.container, '.modal-actions button', '关闭'), 'click');
    fire(document.body, 'keydown', { key: 'j', ctrlKey: true, altKey: true });
    fire(document.body, 'keydown', { key: 'n', ctrlKey: true });
    expect(tabTitles(r.container)).toEqual(['欢迎', '未命名']);
  });
});

describe('closing the window', () => {
  it('a window with no dirty tab closes at once on a close request', async () => {
    const host = fakeHost();
    render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    expect(host.closeListeners).toHaveLength(1);
    host.closeListeners[0]();
    await settle();
    expect(host.calls).toContain('destroy');
  });

  const dirty = (path: string | null, title: string) => ({ ...createTab({ path, title, content: 'x' }), content: 'y' });

  it.each([
    ['nothing dirty', [createTab({ content: 'a' })], true, { kind: 'destroy' }],
    ['only untitled work, drafts written', [dirty(null, '未命名')], true, { kind: 'destroy' }],
    ['a dirty file', [dirty('/d/a.md', 'a.md'), dirty(null, '未命名')], true, { kind: 'ask', titles: ['a.md'] }],
    ['untitled work whose draft failed', [dirty(null, '草稿'), dirty('/d/a.md', 'a.md')], false,
      { kind: 'keep', message: draftsFailedMessage(['草稿']) }],
  ])('%s', async (_n, tabs, draftsWork, expected) => {
    const saveDraft = vi.fn(async () => draftsWork);
    expect(await decideClose(tabs, saveDraft, 5)).toEqual(expected);
    expect(saveDraft).toHaveBeenCalledTimes(tabs.filter((t) => t.content !== t.savedContent).length);
  });

  it('without a draft store, untitled work keeps the window open', async () => {
    expect((await decideClose([dirty(null, '未命名')], null, 1)).kind).toBe('keep');
  });
});

describe('file association from the menu', () => {
  it.each([
    ['the reply opens 文件关联', async () => '已将 vantorel 设为 .md 文件的默认打开方式', '文件关联', '已将 vantorel 设为 .md 文件的默认打开方式'],
    ['a failure opens the error dialog with its message', async () => {
      throw '注册文件关联失败：xdg-mime exited with status 4';
    }, '操作失败', '注册文件关联失败：xdg-mime exited with status 4'],
  ])('%s', async (_n, reply, heading, message) => {
    const host = fakeHost();
    host.bridge.registerFileAssociation = reply as () => Promise<string>;
    const r = render(<App bridge={host.bridge} persistence={null} />);
    await settle();
    fire(byText(r.container, '.menu-title', '文件'), 'click');
    fire(byText(r.container, '.menu-item', '设为 .md 默认打开方式…'), 'click');
    await settle();
    expect(r.container.querySelector('.modal h3')?.textContent).toBe(heading);
    expect(r.container.querySelector('.modal p')?.textContent).toBe(message);
  });
});


describe('text typed just before a close', () => {
  beforeAll(() => {
    // jsdom has no layout; the editor scrolls the typed text into view.
    Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
    Range.prototype.getBoundingClientRect = () => new DOMRect();
  });

  // A file in the active tab whose editor has just been typed in, as the
  // browser types: the text changes in the page and the editor reads it back.
  async function typedInFile() {
    const host = fakeHost();
    host.put('/d/a.md', 'first line\n');
    window.history.replaceState(null, '', '/index.html?file=%2Fd%2Fa.md');
    const r = render(<App bridge={host.bridge} persistence={null} />);
    const paragraph = () => r.container.querySelector('.tab-pane.active .ProseMirror p');
    for (let i = 0; i < 50 && !paragraph(); i++) await settle();
    act(() => {
      (paragraph()!.firstChild as Text).data += ' lost?';
    });
    await settle(1);
    return { host, r };
  }

  it('Ctrl+W asks at once, and 保存 writes what was typed', async () => {
    const { host, r } = await typedInFile();
    expect(r.container.querySelector('.tab.active .tab-dirty')).not.toBeNull();
    fire(window, 'keydown', { key: 'w', ctrlKey: true });
    expect(r.container.querySelector('.modal h3')?.textContent).toBe('保存修改？');
    fire(byText(r.container, '.modal-actions button', '保存'), 'click');
    await settle();
    expect(host.files.get('/d/a.md')?.content).toBe('first line lost?\n');
    expect(tabTitles(r.container)).toEqual(['欢迎']);
  });

  it("the window's close request asks 退出前保存？, and 保存并退出 writes what was typed", async () => {
    const { host, r } = await typedInFile();
    host.closeListeners[0]();
    await settle();
    expect(r.container.querySelector('.modal h3')?.textContent).toBe('退出前保存？');
    expect(host.calls).not.toContain('destroy');
    fire(byText(r.container, '.modal-actions button', '保存并退出'), 'click');
    await settle();
    expect(host.files.get('/d/a.md')?.content).toBe('first line lost?\n');
    expect(host.calls).toContain('destroy');
  });
});
