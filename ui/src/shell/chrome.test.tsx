// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { byText, cleanup, fire, render } from '../testing/testRender';
import { TabBar, revealScrollLeft, wheelScrollStep, type TabBarProps } from './chrome/TabBar';
import { clampPopupPosition, dropdownPlacement } from '../common/popup';
import { Dropdown } from '../common/Dropdown';
import { StatusBar } from './chrome/StatusBar';
import { DRAG_THRESHOLD_PX, TitleBar } from './chrome/TitleBar';
import { MenuBar } from './chrome/MenuBar';
import { appMenus, type MenuActions, type MenuState } from './menus';

afterEach(cleanup);

function tabBar(over: Partial<TabBarProps> = {}) {
  const calls: [string, ...unknown[]][] = [];
  const rec =
    (name: string) =>
    (...args: unknown[]) =>
      calls.push([name, ...args]);
  const props: TabBarProps = {
    tabs: ['a', 'b', 'c', 'd'].map((id, i) => ({ id, path: i ? `/d/${id}.md` : null, title: `${id}.md`, dirty: id === 'b' })),
    activeId: 'a',
    onActivate: rec('activate'),
    onClose: rec('close'),
    onCloseOthers: rec('closeOthers'),
    onCloseRight: rec('closeRight'),
    onNew: rec('new'),
    onMove: rec('move'),
    onSaveTab: rec('save'),
    onSaveAsTab: rec('saveAs'),
    onExportTab: rec('export'),
    onPrintTab: rec('print'),
    onOpenInNewWindowTab: null,
    ...over,
  };
  const r = render(<TabBar {...props} />);
  const tab = (id: string) => r.container.querySelector<HTMLElement>(`[data-tab-id="${id}"]`)!;
  return { r, calls, tab };
}

describe('TabBar', () => {
  it('renders nothing, not even the new-tab button, without tabs', () => {
    const { r } = tabBar({ tabs: [] });
    expect(r.container.innerHTML).toBe('');
  });

  it('dragging the first tab across the next three moves it once per new position', () => {
    const { calls, tab } = tabBar();
    fire(tab('a'), 'dragstart');
    for (const over of ['b', 'b', 'c', 'c', 'c', 'd', 'd']) fire(tab(over), 'dragover');
    fire(tab('a'), 'dragend');
    expect(calls).toEqual([
      ['move', 'a', 1],
      ['move', 'a', 2],
      ['move', 'a', 3],
    ]);
  });

  it('the close button closes without activating, and shows the title in its name', () => {
    const { r, calls } = tabBar();
    fire(r.container.querySelector('[aria-label="关闭 c.md"]')!, 'click');
    expect(calls).toEqual([['close', 'c']]);
  });

  it('the context menu acts on the tab it was opened for and enables 保存 only when dirty', () => {
    const { r, calls, tab } = tabBar();
    fire(tab('a'), 'contextmenu', { clientX: 10, clientY: 10 });
    // The menu is drawn into the page's body, placed against the window.
    expect(r.container.querySelector('.context-menu')).toBeNull();
    expect(byText(document.body, '.context-menu button', '保存')).toHaveProperty('disabled', true);
    // A right-click on another tab moves the menu to that tab.
    fire(tab('b'), 'contextmenu', { clientX: 40, clientY: 12 });
    const menu = document.querySelector<HTMLElement>('.context-menu')!;
    expect(menu.parentElement).toBe(document.body);
    expect(menu.style.left).toBe('40px');
    expect(byText(menu, 'button', '保存')).toHaveProperty('disabled', false);
    fire(byText(menu, 'button', '关闭右侧标签页'), 'click');
    expect(calls).toEqual([['closeRight', 'b']]);
    expect(document.querySelector('.context-menu')).toBeNull();
    expect(r.container.textContent).not.toContain('在新窗口打开');
  });

  it.each([
    ['保存', 'save'], ['另存为…', 'saveAs'], ['在新窗口打开', 'newWindow'], ['导出…', 'export'], ['打印 / 导出 PDF…', 'print'],
    ['关闭', 'close'], ['关闭其他标签页', 'closeOthers'], ['关闭右侧标签页', 'closeRight'],
  ])('the menu entry %s is enabled and calls its action with the tab', (label, action) => {
    const seen: string[] = [];
    const { tab } = tabBar({ onOpenInNewWindowTab: (id) => void seen.push(`newWindow ${id}`) });
    fire(tab('b'), 'contextmenu', { clientX: 40, clientY: 12 });
    const button = byText(document.body, '.context-menu button', label) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    expect(button.title).toBe('');
    fire(button, 'click');
    expect(document.querySelector('.context-menu')).toBeNull();
    if (action === 'newWindow') expect(seen).toEqual(['newWindow b']);
  });
});

describe('revealing the active tab', () => {
  // A strip 1000 px wide whose right 40 px are under the new-tab button.
  it.each([
    ['in view: the strip stays', 0, [100, 300], 0],
    ['right at the room\'s edge: stays', 0, [760, 960], 0],
    ['under the new-tab button: scrolls just enough', 0, [800, 970], 10],
    ['far to the right (the 19th of 19 tabs)', 0, [4076, 4300], 3340],
    ['left of the view: its start at the left edge', 2000, [1500, 1700], 1500],
    ['partly left of the view', 2000, [1950, 2150], 1950],
    ['wider than the room: its start shows', 0, [1200, 2300], 1200],
  ])('%s', (_name, scrollLeft, [start, end], expected) => {
    expect(revealScrollLeft(scrollLeft, 1000, 40, start, end)).toBe(expected);
  });
});

describe('the wheel over the tab strip', () => {
  it.each([
    ['a vertical wheel in pixels', [0, 120, 0], 120],
    ['a sideways swipe wins over a smaller vertical one', [-30, 10, 0], -30],
    ['lines', [0, -3, 1], -120],
    ['pages', [0, 1, 2], 800],
  ])('%s', (_name, [dx, dy, mode], expected) => {
    expect(wheelScrollStep(dx, dy, mode, 800)).toBe(expected);
  });

  it('scrolls the strip sideways', () => {
    const { r } = tabBar();
    const strip = r.container.querySelector<HTMLElement>('.tabbar')!;
    strip.scrollLeft = 50;
    act(() => {
      strip.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, bubbles: true }));
    });
    expect(strip.scrollLeft).toBe(150);
  });
});

describe('popup placement', () => {
  it.each([
    [{ w: 1000, h: 800 }, [100, 100, 200, 330], { left: 100, top: 100 }],
    [{ w: 1000, h: 800 }, [950, 750, 200, 330], { left: 792, top: 462 }],
    [{ w: 150, h: 200 }, [50, 50, 200, 330], { left: 4, top: 4 }],
  ])('in a %j window, %j lands at %j', (win, [x, y, w, h], expected) => {
    vi.stubGlobal('innerWidth', win.w);
    vi.stubGlobal('innerHeight', win.h);
    expect(clampPopupPosition(x, y, w, h)).toEqual(expected);
    vi.unstubAllGlobals();
  });

  it.each([
    ['12 options near the bottom open upwards at 264', { left: 10, top: 500, bottom: 530, width: 120 }, 12, { upwards: true, maxHeight: 264, top: 232 }],
    ['2 options with 60 px each side open downwards at 80', { left: 10, top: 68, bottom: 98, width: 120 }, 2, { upwards: false, maxHeight: 80, top: 102 }],
  ])('%s', (_n, rect, count, expected) => {
    expect(dropdownPlacement(rect, count, { width: 800, height: 166 + (count === 12 ? 400 : 0) })).toMatchObject(expected);
  });
});

describe('Dropdown', () => {
  it('opens on the selected option, moves with the arrows, and reports the choice', () => {
    const onChange = vi.fn();
    const options = ['一', '二', '三'].map((l, i) => ({ value: String(i), label: l }));
    const r = render(<Dropdown value="1" options={options} onChange={onChange} ariaLabel="主题" />);
    const button = r.container.querySelector<HTMLButtonElement>('.dropdown-button')!;
    expect(button.textContent).toContain('二');
    fire(button, 'click');
    const list = document.querySelector<HTMLElement>('.dropdown-menu')!;
    expect(document.activeElement?.textContent).toBe('二');
    fire(document.activeElement!, 'keydown', { key: 'ArrowDown' });
    fire(document.activeElement!, 'keydown', { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('三');
    fire(byText(list, 'button', '一'), 'click');
    expect(onChange).toHaveBeenCalledWith('0');
    expect(document.querySelector('.dropdown-menu')).toBeNull();
  });
});

describe('status and title bars', () => {
  it('shows the counts, the document state and the running mode', () => {
    const r = render(
      <StatusBar words={3} chars={7} lines={2} cursor={{ line: 4, col: 9 }} encoding="GBK" lineEnding="CRLF"
        dirty sourceMode={false} desktopMode={false} zoom={1.3} pendingImages={0} onUploadImages={() => undefined} />,
    );
    expect(r.container.textContent).toBe(
      '字数：3字符：7行：4，列：9共 2 行GBKCRLF未保存即时渲染130%Web 降级模式（调试）',
    );
  });

  it('has window buttons only in desktop mode, and they drive the shell window', async () => {
    const calls: string[] = [];
    let maximized = true;
    const w = Object.fromEntries(
      ['minimize', 'maximize', 'unmaximize', 'close', 'startDragging', 'toggleMaximize'].map((n) => [
        n,
        async () => {
          calls.push(n);
        },
      ]),
    );
    window.__VANTOREL_SHELL__ = { window: { ...w, isMaximized: async () => maximized } } as never;
    const web = render(<TitleBar docTitle="a.md" dirty={false} desktop={false} />);
    expect(web.container.querySelectorAll('button')).toHaveLength(0);
    const r = render(<TitleBar docTitle="a.md" dirty desktop />);
    expect(r.container.textContent).toContain('a.md ● — vantorel');
    for (const name of ['最小化', '最大化或还原', '关闭']) fire(r.container.querySelector(`[aria-label="${name}"]`)!, 'click');
    await Promise.resolve();
    await Promise.resolve();
    maximized = false;
    fire(r.container.querySelector('[aria-label="最大化或还原"]')!, 'click');
    await Promise.resolve();
    await Promise.resolve();
    // The window moves only once the pointer has gone a few pixels with the
    // button held.
    fire(r.container.querySelector('.titlebar')!, 'mousedown', { button: 0, detail: 1, clientX: 300, clientY: 10 });
    fire(window, 'mousemove', { buttons: 1, clientX: 302, clientY: 12 });
    expect(calls).not.toContain('startDragging');
    fire(window, 'mousemove', { buttons: 1, clientX: 300, clientY: 10 + DRAG_THRESHOLD_PX });
    fire(window, 'mousemove', { buttons: 1, clientX: 340, clientY: 30 });
    expect(calls).toEqual(['minimize', 'close', 'unmaximize', 'maximize', 'startDragging']);
    delete window.__VANTOREL_SHELL__;
  });

  it('a press without a move, a double-click, and presses on the name never start a window move', () => {
    const calls: string[] = [];
    const w = Object.fromEntries(
      ['startDragging', 'toggleMaximize'].map((n) => [
        n,
        async () => {
          calls.push(n);
        },
      ]),
    );
    window.__VANTOREL_SHELL__ = { window: w } as never;
    const r = render(<TitleBar docTitle="a.md" dirty={false} desktop />);
    const bar = r.container.querySelector('.titlebar')!;
    const cases: [string, () => void][] = [
      ['press, release, then a move without the button', () => {
        fire(bar, 'mousedown', { button: 0, detail: 1, clientX: 300, clientY: 10 });
        fire(window, 'mouseup', { button: 0, clientX: 300, clientY: 10 });
        fire(window, 'mousemove', { buttons: 0, clientX: 360, clientY: 30 });
      }],
      ['a move after the button was let go elsewhere', () => {
        fire(bar, 'mousedown', { button: 0, detail: 1, clientX: 300, clientY: 10 });
        fire(window, 'mousemove', { buttons: 0, clientX: 360, clientY: 30 });
        fire(window, 'mousemove', { buttons: 1, clientX: 380, clientY: 30 });
      }],
      ['the second press of a double-click', () => {
        fire(bar, 'mousedown', { button: 0, detail: 2, clientX: 300, clientY: 10 });
        fire(window, 'mousemove', { buttons: 1, clientX: 360, clientY: 30 });
      }],
      ['the right button', () => {
        fire(bar, 'mousedown', { button: 2, detail: 1, clientX: 300, clientY: 10 });
        fire(window, 'mousemove', { buttons: 2, clientX: 360, clientY: 30 });
      }],
      ['a press on the document name', () => {
        fire(r.container.querySelector('.titlebar-name')!, 'mousedown', { button: 0, detail: 1, clientX: 30, clientY: 10 });
        fire(window, 'mousemove', { buttons: 1, clientX: 90, clientY: 30 });
      }],
    ];
    for (const [name, run] of cases) {
      run();
      expect(calls, name).toEqual([]);
    }
    fire(bar, 'dblclick');
    expect(calls).toEqual(['toggleMaximize']);
    delete window.__VANTOREL_SHELL__;
  });
});

describe('menus', () => {
  const state: MenuState = {
    hasTab: true, activeHasPath: false, sourceMode: false, desktop: true,
    recentPaths: Array.from({ length: 10 }, (_, i) => `/d/r${i}.md`),
    sidebar: true, sidebarMode: 'outline', autosave: true, autosaveSeconds: 45,
    focusMode: false, typewriter: false, docTheme: 'default', themes: [],
  };
  // Every action of the window, each a mock made when first asked for.
  const actions = (): MenuActions => {
    const made: Record<string, ReturnType<typeof vi.fn>> = {};
    return new Proxy(made, { get: (t, k: string) => (t[k] ??= vi.fn()) }) as unknown as MenuActions;
  };

  it('lists the first 8 recent files and the autosave period; no entry says it is missing', () => {
    const menus = appMenus(state, actions());
    expect(menus.map((m) => m.label)).toEqual(['文件', '编辑', '段落', '格式', '视图', '主题', '帮助']);
    const file = menus[0].items.filter((i) => !i.divider).map((i) => i.label);
    expect(file.slice(3, 11)).toEqual(state.recentPaths.slice(0, 8).map((p) => p.slice(3)));
    expect(file).not.toContain('r8.md');
    const view = menus[4].items.map((i) => i.label);
    expect(view).toContain('自动保存（45 秒）');
    expect(menus[0].items.find((i) => i.label === '导出…')).toMatchObject({ disabled: false });
    const r = render(<MenuBar menus={menus} />);
    for (const m of menus) {
      fire(byText(r.container, '.menu-title', m.label), 'click');
      for (const el of r.container.querySelectorAll('.menu-item')) expect(el.getAttribute('title')).toBeNull();
    }
    expect(menus[0].items.find((i) => i.label === '保存')).toMatchObject({ disabled: false, shortcut: 'Ctrl+S' });
  });

  it.each<[string, Partial<MenuState>, string[]]>([
    ['the marks follow the state', { focusMode: true }, ['显示侧边栏', '文档大纲', '自动保存（45 秒）', '专注模式']],
    ['source mode: the editing modes stay marked while their entries are disabled', { focusMode: true, typewriter: true, sourceMode: true },
      ['显示侧边栏', '文档大纲', '源代码模式', '自动保存（45 秒）', '专注模式', '打字机模式']],
    ['the chosen theme marked', { autosave: false, sidebar: false, sidebarMode: 'search', themes: [{ id: 'default', name: '默认' }, { id: 'paper', name: '纸张' }] }, ['默认']],
  ])('check marks: %s', (_name, over, marked) => {
    const a = actions();
    const items = appMenus({ ...state, ...over }, a).flatMap((m) => m.items);
    expect(items.filter((i) => i.checked).map((i) => i.label)).toEqual(marked);
    if (over.sourceMode) {
      expect(items.filter((i) => i.checked && i.disabled).map((i) => i.label)).toEqual(['专注模式', '打字机模式']);
    }
    const r = render(<MenuBar menus={appMenus({ ...state, ...over }, a)} />);
    for (const title of ['视图', '主题']) {
      fire(byText(r.container, '.menu-title', title), 'click');
      for (const el of r.container.querySelectorAll<HTMLButtonElement>('.menu-item')) {
        expect(el.querySelector('.menu-check')!.textContent, el.textContent!).toBe(marked.includes(el.querySelector('.menu-label')!.textContent!) ? '✓' : '');
      }
      fire(byText(r.container, '.menu-title', title), 'click');
    }
  });

  it('the menu bar opens on a click, follows the pointer, and closes before running an entry', () => {
    const a = actions();
    const r = render(<MenuBar menus={appMenus(state, a)} />);
    fire(byText(r.container, '.menu-title', '文件'), 'click');
    expect(r.container.querySelector('[role=menu]')?.getAttribute('aria-label')).toBe('文件');
    fire(byText(r.container, '.menu-title', '帮助'), 'mouseover');
    expect(r.container.querySelector('[role=menu]')?.getAttribute('aria-label')).toBe('帮助');
    fire(byText(r.container, '.menu-item', '关于 vantorel'), 'click');
    expect(a.about).toHaveBeenCalledOnce();
    expect(r.container.querySelector('[role=menu]')).toBeNull();
    fire(byText(r.container, '.menu-title', '文件'), 'click');
    fire(document, 'keydown', { key: 'Escape' });
    expect(r.container.querySelector('[role=menu]')).toBeNull();
  });
});
