// @vitest-environment jsdom
// The sidebar in the window: its pages from the view menu, hiding and
// showing it, and the folder chosen from the file menu.
import { afterEach, describe, expect, it } from 'vitest';
import { App } from './App';
import { byText, cleanup, fire, render, settle } from '../testing/testRender';

function desktopBridge(picked: string | null) {
  const dialogs: unknown[] = [];
  window.__VANTOREL_SHELL__ = {
    invoke: async (cmd: string) => (cmd === 'list_dir' ? [{ name: 'a.md', path: `${picked}/a.md`, isDir: false }] : null),
    dialog: {
      open: async (opts: unknown) => {
        dialogs.push(opts);
        return picked;
      },
      save: async () => null,
    },
    window: { label: 'main', destroy: async () => undefined, onCloseRequested: () => () => undefined },
    event: { listen: async () => () => undefined, emit: async () => undefined },
  } as never;
  const bridge = {
    isDesktop: () => true,
    readTextFile: async () => ({ content: '', encoding: 'UTF-8', lineEnding: 'LF', hadBom: false }),
    writeTextFile: async () => undefined,
    statFile: async () => ({ exists: true, mtimeMs: 0, size: 0 }),
    pickMarkdownFile: async () => null,
    pickMarkdownSavePath: async () => null,
    browserPickMarkdown: async () => null,
    downloadText: () => undefined,
    takePendingOpenFiles: async () => [],
    registerFileAssociation: async () => '',
  };
  return { bridge, dialogs };
}

const page = (root: HTMLElement) => root.querySelector('.sidebar-tabs .active')?.textContent ?? null;
const menu = (root: HTMLElement, title: string, item: string) => {
  fire(byText(root, '.menu-title', title), 'click');
  fire(byText(root, '.menu-item', item), 'click');
};

afterEach(() => {
  cleanup();
  delete window.__VANTOREL_SHELL__;
});

describe('the sidebar in the window', () => {
  it('starts on the outline; the view menu switches pages; the shortcut and the buttons hide and show it', async () => {
    const { bridge } = desktopBridge(null);
    const r = render(<App bridge={bridge} persistence={null} />);
    await settle();
    expect(page(r.container)).toBe('大纲');
    expect(r.container.querySelector<HTMLElement>('.sidebar-box')!.style.width).toBe('250px');
    menu(r.container, '视图', '文件列表');
    expect(page(r.container)).toBe('文件');
    expect(byText(r.container, '.sidebar-action', '打开文件夹…')).toBeTruthy();

    fire(document.body, 'keydown', { key: 'L', ctrlKey: true, shiftKey: true });
    expect(r.container.querySelector('.sidebar')).toBeNull();
    fire(r.container.querySelector('.sidebar-expand')!, 'click');
    expect(page(r.container)).toBe('文件');
    fire(r.container.querySelector('.sidebar-collapse')!, 'click');
    expect(r.container.querySelector('.sidebar')).toBeNull();
    menu(r.container, '视图', '文档大纲');
    expect(page(r.container)).toBe('大纲');
    expect(r.container.querySelector('.sidebar-expand')).toBeNull();
  });

  it('opening a folder from the file menu shows its tree on the files page', async () => {
    const { bridge, dialogs } = desktopBridge('/home/u/notes');
    const r = render(<App bridge={bridge} persistence={null} />);
    await settle();
    menu(r.container, '文件', '打开文件夹…');
    await settle();
    expect(dialogs).toMatchObject([{ directory: true }]);
    expect(page(r.container)).toBe('文件');
    expect(r.container.querySelector('.filetree-root')?.textContent).toBe('notes');
    expect([...r.container.querySelectorAll('.tree-item')].map((e) => e.textContent)).toEqual(['·a.md']);
  });
});
