// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DirEntry, SearchFile } from '../bridge/platform';
import { createTab, tabsReducer, type TabsState } from '../editor/tabs';
import { createStore } from '../common/store';
import { byText, cleanup, fire, render, settle } from '../testing/testRender';
import { LiveSidebar } from './LiveSidebar';
import { WINDOW_BLOCK_ROWS } from './rowWindow';
import { OUTLINE_IN_SLICES_FROM } from './useOutline';
import { Sidebar, NO_OUTLINE, type SidebarProps } from './Sidebar';

// The folder commands answer from a table of folders; searches wait until
// the test answers them, in any order.
const folders = new Map<string, DirEntry[] | string>();
const searches: { args: [string, string, boolean]; answer(files: SearchFile[]): void; fail(e: string): void }[] = [];

vi.mock('../bridge/platform', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge/platform')>()),
  listDir: vi.fn(async (path: string) => {
    const v = folders.get(path);
    if (v === undefined) throw `读取目录失败：${path}`;
    if (typeof v === 'string') throw v;
    return v;
  }),
  workspaceSearch: vi.fn(
    (root: string, query: string, caseSensitive: boolean) =>
      new Promise<SearchFile[]>((resolve, reject) =>
        searches.push({ args: [root, query, caseSensitive], answer: resolve, fail: reject }),
      ),
  ),
}));

const file = (dir: string, name: string, sep = '/'): DirEntry => ({ name, path: `${dir}${sep}${name}`, isDir: false });
const folder = (dir: string, name: string, sep = '/'): DirEntry => ({ name, path: `${dir}${sep}${name}`, isDir: true });

function props(over: Partial<SidebarProps> = {}): SidebarProps {
  return {
    mode: 'files',
    onModeChange: vi.fn(),
    workspaceRoot: '/w',
    activePath: null,
    outline: NO_OUTLINE,
    onJumpHeading: vi.fn(),
    onOpenFile: vi.fn(),
    onOpenFolder: vi.fn(),
    onOpenSearchResult: vi.fn(),
    onMoveEntry: vi.fn(),
    onCreateFileIn: null,
    onCreateFolderIn: null,
    onRenameEntry: null,
    onDeleteEntry: null,
    onRevealEntry: null,
    onOpenInNewWindowEntry: null,
    onSaveAsEntry: vi.fn(),
    onExportEntry: vi.fn(),
    onPrintEntry: vi.fn(),
    onCollapseSidebar: vi.fn(),
    refreshSignal: 0,
    desktopMode: true,
    gitPanel: null,
    ...over,
  };
}

const rows = (root: HTMLElement) =>
  [...root.querySelectorAll('.tree-item, .tree-empty, .sidebar-empty')].map((e) => [e.className, e.textContent]);

function typeQuery(root: HTMLElement, text: string) {
  const input = root.querySelector<HTMLInputElement>('.ws-search-box input')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, text);
  fire(input, 'input');
  fire(input, 'keydown', { key: 'Enter' });
}

beforeEach(() => {
  folders.clear();
  searches.length = 0;
});
afterEach(cleanup);

/** Sends a drag event to `el`; true when the page allowed a drop there (it cancelled the event). */
function sendDrag(el: Element, type: string, dt: object = { setData: () => {}, effectAllowed: '', dropEffect: '' }): boolean {
  const ev = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(ev, 'dataTransfer', { value: dt });
  let allowed = false;
  act(() => {
    allowed = !el.dispatchEvent(ev);
  });
  return allowed;
}

// The tree and the outline draw the rows in and around the visible part of
// their list, which jsdom does not lay out: the list is given a height, and
// a run of rows lies where the rows and gaps before it in the list put them,
// `rowPx` a row, moved by the list's scroll position. A list as high as
// 1e6 px draws every row.
function windowedListHigh(listClass: string, rowClass: string, rowPx: number, px: number) {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains(listClass) ? px : 0;
    });
    const rect = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const list = this.classList.contains('rows-window') ? this.closest<HTMLElement>(`.${listClass}`) : null;
      if (!list) return rect.call(this);
      let above = 0;
      for (const e of list.querySelectorAll<HTMLElement>(`.${rowClass}, .rows-gap`))
        if (e.compareDocumentPosition(this) & Node.DOCUMENT_POSITION_FOLLOWING)
          above += e.classList.contains('rows-gap') ? parseFloat(e.style.height) : rowPx;
      return new DOMRect(0, above - list.scrollTop, 250, 0);
    });
  });
  afterEach(() => vi.restoreAllMocks());
}
const treeListHigh = (px: number) => windowedListHigh('filetree-list', 'tree-item', 26, px);
const outlineListHigh = (px: number) => windowedListHigh('outline', 'outline-item', 27, px);

describe('the file tree', () => {
  treeListHigh(1e6);

  it('lists lazily, shows empty, failing and loading folders at their depth, and names as text', async () => {
    folders.set('/w', [folder('/w', 'docs'), folder('/w', 'empty'), folder('/w', 'gone'), file('/w', '<img src=x onerror=alert(1)>.md')]);
    folders.set('/w/docs', [file('/w/docs', 'a.md')]);
    folders.set('/w/empty', []);
    const r = render(<Sidebar {...props()} />);
    expect(rows(r.container)).toEqual([['sidebar-empty', '加载中…']]);
    await settle();
    expect(rows(r.container)).toEqual([
      ['tree-item dir', '▸docs'],
      ['tree-item dir', '▸empty'],
      ['tree-item dir', '▸gone'],
      ['tree-item', '·<img src=x onerror=alert(1)>.md'],
    ]);
    expect(r.container.querySelector('img')).toBeNull();
    fire(byText(r.container, '.tree-item', '▸docs'), 'click');
    fire(byText(r.container, '.tree-item', '▸empty'), 'click');
    fire(byText(r.container, '.tree-item', '▸gone'), 'click');
    await settle();
    expect(rows(r.container)).toEqual([
      ['tree-item dir', '▾docs'],
      ['tree-item', '·a.md'],
      ['tree-item dir', '▾empty'],
      ['tree-empty', '（空）'],
      ['tree-item dir', '▾gone'],
      ['sidebar-empty', '读取目录失败：/w/gone'],
      ['tree-item', '·<img src=x onerror=alert(1)>.md'],
    ]);
    const pad = (text: string) => byText(r.container, '.tree-item, .tree-empty', text).style.paddingLeft;
    // The root folder's rows take their 8px from the style sheet.
    expect([pad('▾docs'), pad('·a.md'), pad('（空）')]).toEqual(['', '21px', '34px']);

    // The folder comes back: a refresh signal lists every shown folder again,
    // the expansion stays.
    folders.set('/w/gone', [file('/w/gone', 'back.md')]);
    r.rerender(<Sidebar {...props({ refreshSignal: 1 })} />);
    await settle();
    expect(rows(r.container)).toContainEqual(['tree-item', '·back.md']);
    expect(rows(r.container)).toContainEqual(['tree-item', '·a.md']);
  });

  it('a folder of more entries than one frame takes shows every entry, in order', async () => {
    const many = Array.from({ length: 1000 }, (_, i) => file('/w', `n${String(i).padStart(4, '0')}.md`));
    folders.set('/w', many);
    const r = render(<Sidebar {...props()} />);
    await settle();
    const count = () => r.container.querySelectorAll('.tree-item').length;
    for (let i = 0; i < 50 && count() < 1000; i++) await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(count()).toBe(1000);
    expect(r.container.querySelectorAll('.tree-item')[999].textContent).toBe('·n0999.md');
  });

  it.each([
    ['the same path', '/w/a.md', '/w/a.md', true],
    ['backslashes against slashes', 'C:\\W\\a.md', 'C:/W/a.md', true],
    ['drive letter case', 'c:\\w\\A.md', 'C:\\W\\a.md', true],
    ['another file', '/w/a.md', '/w/b.md', false],
    ['Unix letter case counts', '/w/A.md', '/w/a.md', false],
  ])('marks the active file across %s', async (_, listed, active, marked) => {
    const sep = listed.includes('\\') ? '\\' : '/';
    const root = listed.slice(0, listed.lastIndexOf(sep));
    folders.set(root, [{ name: 'x', path: listed, isDir: false }]);
    const r = render(<Sidebar {...props({ workspaceRoot: root, activePath: active })} />);
    await settle();
    expect(r.container.querySelector('.tree-item')!.classList.contains('active')).toBe(marked);
  });

  it('renders only the rows whose look changed: a new active file, a drag step, an open menu, an opened folder', async () => {
    const many = [folder('/w', 'dir'), folder('/w', 'other'), ...Array.from({ length: 300 }, (_, i) => file('/w', `n${i}.md`))];
    folders.set('/w', many);
    folders.set('/w/dir', [file('/w/dir', 'inner.md')]);
    const rowRenders = () => window.__vantorelRenders?.TreeRow ?? 0;
    const sliceRenders = () => window.__vantorelRenders?.RowsBlock ?? 0;
    const r = render(<Sidebar {...props({ activePath: '/w/n1.md' })} />);
    await settle();
    expect(r.container.querySelectorAll('.tree-item')).toHaveLength(302);
    const item = (t: string) => byText(r.container, '.tree-item', t);
    // The rows rendered by a step; the lists holding them are not visited
    // (no block renders) when only marks change.
    const step = (what: () => void) => {
      const before = rowRenders();
      const slicesBefore = sliceRenders();
      what();
      expect(sliceRenders() - slicesBefore).toBe(0);
      return rowRenders() - before;
    };
    const dragEvent = (el: Element, type: string) => {
      const ev = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(ev, 'dataTransfer', { value: { setData: () => {}, effectAllowed: '', dropEffect: '' } });
      act(() => void el.dispatchEvent(ev));
    };
    // The active file moves: the row that was active and the one that is.
    expect(step(() => r.rerender(<Sidebar {...props({ activePath: '/w/n2.md' })} />))).toBe(2);
    expect(r.container.querySelectorAll('.tree-item.active')).toHaveLength(1);
    expect(item('·n2.md').classList.contains('active')).toBe(true);
    // A drag: the dragged row, then the folder it comes over (and the one it left).
    expect(step(() => dragEvent(item('·n5.md'), 'dragstart'))).toBe(1);
    expect(step(() => dragEvent(item('▸dir'), 'dragover'))).toBe(1);
    expect(step(() => dragEvent(item('▸other'), 'dragover'))).toBe(2);
    expect(item('▸other').classList.contains('drop-target')).toBe(true);
    expect(step(() => dragEvent(item('·n5.md'), 'dragend'))).toBe(2);
    // The context menu opens over the rows without drawing them again.
    expect(step(() => fire(item('·n7.md'), 'contextmenu', { clientX: 5, clientY: 5 }))).toBe(0);
    expect(document.querySelector('.tree-context-menu')).not.toBeNull();
    // Opening a folder draws its row and its entries; the row stays the same element.
    const dirRow = item('▸dir');
    fire(dirRow, 'click');
    await settle();
    expect(item('▾dir')).toBe(dirRow);
    expect(item('·inner.md')).not.toBeNull();
    // A file of the opened folder becomes active, then one of the root again.
    expect(step(() => r.rerender(<Sidebar {...props({ activePath: '/w/dir/inner.md' })} />))).toBe(2);
    expect([...r.container.querySelectorAll('.tree-item.active')].map((e) => e.textContent)).toEqual(['·inner.md']);
    expect(step(() => r.rerender(<Sidebar {...props({ activePath: '/w/n9.md' })} />))).toBe(2);
    expect([...r.container.querySelectorAll('.tree-item.active')].map((e) => e.textContent)).toEqual(['·n9.md']);
  });

  it('moves by drag and drop only onto folders that can take the entry, and only drags that began in the tree', async () => {
    folders.set('/w', [folder('/w', 'docs'), folder('/w', 'other'), file('/w', 'a.md')]);
    folders.set('/w/docs', [folder('/w/docs', 'inner')]);
    const onMoveEntry = vi.fn();
    const r = render(<Sidebar {...props({ onMoveEntry })} />);
    await settle();
    fire(byText(r.container, '.tree-item', '▸docs'), 'click');
    await settle();
    const item = (t: string) => byText(r.container, '.tree-item', t);
    const head = r.container.querySelector('.filetree-head')!;
    const transfer = () => {
      const data: Record<string, string> = {};
      return { effectAllowed: '', dropEffect: '', setData: (k: string, v: string) => (data[k] = v), data };
    };

    // A drag from outside the tree: nothing is marked and nothing moves.
    expect(sendDrag(item('▸other'), 'dragover')).toBe(false);
    sendDrag(item('▸other'), 'drop');
    expect(r.container.querySelector('.drop-target')).toBeNull();
    expect(onMoveEntry).not.toHaveBeenCalled();

    // A folder dragged in the tree: refused on itself, inside itself and its
    // own parent (the head), accepted elsewhere.
    const dt = transfer();
    sendDrag(item('▾docs'), 'dragstart', dt);
    expect([dt.effectAllowed, dt.data['text/plain']]).toEqual(['move', '/w/docs']);
    expect(item('▾docs').classList.contains('dragging')).toBe(true);
    expect(sendDrag(item('▾docs'), 'dragover')).toBe(false);
    expect(sendDrag(item('▸inner'), 'dragover')).toBe(false);
    expect(sendDrag(head, 'dragover')).toBe(false);
    expect(r.container.querySelector('.drop-target')).toBeNull();
    sendDrag(item('▸inner'), 'drop');
    expect(onMoveEntry).not.toHaveBeenCalled();

    sendDrag(item('▾docs'), 'dragstart', transfer());
    expect(sendDrag(item('▸other'), 'dragover')).toBe(true);
    expect(item('▸other').classList.contains('drop-target')).toBe(true);
    sendDrag(item('▸other'), 'dragleave');
    expect(item('▸other').classList.contains('drop-target')).toBe(false);
    sendDrag(item('▸other'), 'dragover');
    sendDrag(item('▸other'), 'drop');
    expect(onMoveEntry).toHaveBeenCalledWith({ name: 'docs', path: '/w/docs', isDir: true }, '/w/other');
    expect(r.container.querySelector('.dragging, .drop-target')).toBeNull();

    // A file into the root through the head row.
    sendDrag(item('·a.md'), 'dragstart', transfer());
    expect(sendDrag(head, 'dragover')).toBe(false); // already in the root
    sendDrag(item('·a.md'), 'dragend');
    sendDrag(item('▸inner'), 'dragstart', transfer());
    expect(sendDrag(head, 'dragover')).toBe(true);
    expect(head.classList.contains('drop-target')).toBe(true);
    sendDrag(head, 'drop');
    expect(onMoveEntry).toHaveBeenLastCalledWith({ name: 'inner', path: '/w/docs/inner', isDir: true }, '/w');
  });

  it('marks a folder from the moment the pointer comes into its row, while it moves within the row, until it left', async () => {
    folders.set('/w', [folder('/w', 'docs'), folder('/w', 'other'), file('/w', 'a.md')]);
    const onMoveEntry = vi.fn();
    const r = render(<Sidebar {...props({ onMoveEntry })} />);
    await settle();
    const item = (t: string) => byText(r.container, '.tree-item', t);
    const icon = (t: string) => item(t).querySelector('.tree-icon')!;
    const head = r.container.querySelector('.filetree-head')!;
    const marked = () => [...r.container.querySelectorAll('.drop-target')].map((e) => e.textContent);
    sendDrag(item('·a.md'), 'dragstart');
    // The page names each element the pointer comes into, then the one it
    // left, and a dragover only once the pointer moves again. Each step:
    // the element come into, the element left, whether the drop is allowed,
    // and what is marked afterwards.
    const steps: [Element | null, Element | null, boolean, string[]][] = [
      [icon('▸other'), item('·a.md'), true, ['▸other']], // straight onto the icon: marked at once
      [item('▸other'), icon('▸other'), true, ['▸other']], // within the row
      [icon('▸other'), item('▸other'), true, ['▸other']],
      [item('▸docs'), icon('▸other'), true, ['▸docs']], // onto the next folder
      [item('·a.md'), item('▸docs'), false, []], // onto a file: nothing
      [head, item('·a.md'), false, []], // a.md is in the root already
      [item('▸other'), head, true, ['▸other']],
    ];
    for (const [into, left, allowed, after] of steps) {
      expect(into ? sendDrag(into, 'dragenter') : false).toBe(allowed);
      if (left) sendDrag(left, 'dragleave');
      expect(marked()).toEqual(after);
    }
    // Dropped without a dragover ever coming: the entry moves.
    sendDrag(item('▸other'), 'drop');
    expect(onMoveEntry).toHaveBeenCalledWith({ name: 'a.md', path: '/w/a.md', isDir: false }, '/w/other');
    expect(marked()).toEqual([]);
    // A folder refuses itself from the first report on.
    sendDrag(item('▸docs'), 'dragstart');
    expect(sendDrag(icon('▸docs'), 'dragenter')).toBe(false);
    expect(marked()).toEqual([]);
  });

  it('rows act with the handlers the tree has now, not those of their last render', async () => {
    folders.set('/w', [folder('/w', 'docs'), folder('/w', 'other'), file('/w', 'a.md')]);
    folders.set('/w/docs', [file('/w/docs', 'd.md')]);
    const handlers = () => ({ onOpenFile: vi.fn(), onMoveEntry: vi.fn() });
    const first = handlers();
    const r = render(<Sidebar {...props(first)} />);
    await settle();
    const item = (t: string) => byText(r.container, '.tree-item', t);
    fire(item('▸docs'), 'click');
    await settle();
    // New handlers change nothing a row shows: no row renders again, yet
    // every row (root and opened folder alike) uses the new ones.
    const second = handlers();
    const before = window.__vantorelRenders?.TreeRow ?? 0;
    r.rerender(<Sidebar {...props(second)} />);
    expect(window.__vantorelRenders?.TreeRow ?? 0).toBe(before);
    fire(item('·a.md'), 'click');
    fire(item('·d.md'), 'click');
    expect(second.onOpenFile.mock.calls).toEqual([['/w/a.md'], ['/w/docs/d.md']]);
    // Handlers that change in the middle of a drag: the folder under the
    // pointer is still marked, and the drop goes to the handler of the moment.
    for (const [dragged, target] of [
      ['·d.md', '▸other'],
      ['·a.md', '▾docs'],
    ]) {
      sendDrag(item(dragged), 'dragstart');
      expect(item(dragged).classList.contains('dragging')).toBe(true);
      const during = handlers();
      r.rerender(<Sidebar {...props(during)} />);
      expect(sendDrag(item(target), 'dragover')).toBe(true);
      expect(item(target).classList.contains('drop-target')).toBe(true);
      sendDrag(item(target), 'drop');
      expect(during.onMoveEntry).toHaveBeenCalledTimes(1);
      expect(during.onMoveEntry.mock.calls[0][1]).toBe(target === '▸other' ? '/w/other' : '/w/docs');
      expect(r.container.querySelector('.dragging, .drop-target')).toBeNull();
    }
    expect([first, second].map((h) => h.onMoveEntry.mock.calls.length + h.onOpenFile.mock.calls.length)).toEqual([0, 2]);
    // Moves turned off: rows are no longer draggable and refuse a drop.
    r.rerender(<Sidebar {...props({ onMoveEntry: null })} />);
    expect(item('·a.md').getAttribute('draggable')).toBe('false');
    expect(sendDrag(item('▸other'), 'dragover')).toBe(false);
  });

  it('opens the context menu at the pointer, runs an item once and closes', async () => {
    folders.set('/w', [file('/w', 'a.md')]);
    const onRenameEntry = vi.fn();
    const r = render(<Sidebar {...props({ onRenameEntry })} />);
    await settle();
    fire(byText(r.container, '.tree-item', '·a.md'), 'contextmenu', { clientX: 30, clientY: 40 });
    const menu = document.querySelector<HTMLElement>('.tree-context-menu')!;
    expect([menu.style.left, menu.style.top]).toEqual(['30px', '40px']);
    fire(byText(menu, 'button', '重命名…'), 'click');
    expect(onRenameEntry).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.tree-context-menu')).toBeNull();
    fire(byText(r.container, '.tree-item', '·a.md'), 'contextmenu', { clientX: 30, clientY: 40 });
    fire(document.body, 'keydown', { key: 'Escape' });
    expect(document.querySelector('.tree-context-menu')).toBeNull();
  });
});

describe('a folder of thousands of entries', () => {
  treeListHigh(270);
  const ROW = 26;
  const entries = [folder('/w', 'a-dir'), ...Array.from({ length: 4999 }, (_, i) => file('/w', `n${String(i).padStart(4, '0')}.md`))];
  const drawn = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('.tree-item')].map((e) => e.textContent!);
  const gaps = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('.rows-gap')].reduce((a, e) => a + parseFloat(e.style.height), 0);
  const rowRenders = () => window.__vantorelRenders?.TreeRow ?? 0;

  async function shown() {
    folders.set('/w', entries);
    folders.set('/w/a-dir', [file('/w/a-dir', 'in-1.md'), file('/w/a-dir', 'in-2.md')]);
    const before = rowRenders();
    const r = render(<Sidebar {...props()} />);
    await settle();
    const list = r.container.querySelector<HTMLElement>('.filetree-list')!;
    const scrollTo = (row: number) => {
      list.scrollTop = row * ROW;
      fire(list, 'scroll');
    };
    // Drawn rows and gaps always add up to every row of the list (and the
    // opened folder's rows, drawn with it).
    const check = (extraRows = 0) => {
      const texts = drawn(r.container);
      expect(texts.length).toBeLessThan(200);
      expect(gaps(r.container) + texts.length * ROW).toBe((entries.length + extraRows) * ROW);
      return texts;
    };
    return { r, list, scrollTo, check, firstRenders: rowRenders() - before };
  }

  it('draws the rows around what is in view, with gaps of the others\' height, and follows the scroll', async () => {
    const { r, scrollTo, check, firstRenders } = await shown();
    expect(firstRenders).toBeLessThan(100);
    expect(check().slice(0, 2)).toEqual(['▸a-dir', '·n0000.md']);
    for (const [row, name] of [
      [2500, '·n2499.md'],
      [4990, '·n4998.md'],
      [700, '·n0699.md'],
    ] as const) {
      scrollTo(row);
      const texts = check();
      // The rows of the view and of the margin below and above it.
      for (const near of [row - 5, row, row + 10]) expect(texts).toContain(`·n${String(Math.min(near, 4999) - 1).padStart(4, '0')}.md`);
      expect(texts).toContain(name);
    }
    // A drawn row far down the list opens its own file.
    fire(byText(r.container, '.tree-item', '·n0712.md'), 'click');
    expect(r.container.querySelector('.tree-item')).not.toBeNull();
  });

  it('keeps an opened folder, the focused row and the dragged row drawn wherever the list is scrolled', async () => {
    const { r, scrollTo, check } = await shown();
    const item = (t: string) => byText(r.container, '.tree-item', t);
    fire(item('▸a-dir'), 'click');
    await settle();
    scrollTo(3000);
    // The opened folder stays open far out of view (its own rows, out of
    // view too, are a gap), and shows its rows again when scrolled back to.
    expect(check(2)).toEqual(expect.arrayContaining(['▾a-dir', '·n2999.md']));
    expect(drawn(r.container)).not.toContain('·n0100.md');
    scrollTo(1);
    expect(check(2).slice(0, 4)).toEqual(['▾a-dir', '·in-1.md', '·in-2.md', '·n0000.md']);
    scrollTo(3000);

    // The focused row stays, with the focus, until the focus leaves it.
    const focused = item('·n3001.md');
    act(() => focused.focus());
    scrollTo(0);
    expect(check(2)).toContain('·n3001.md');
    expect(document.activeElement).toBe(focused);
    act(() => item('·n0003.md').focus());
    expect(check(2)).not.toContain('·n3001.md');

    // The dragged row stays until the drag ends.
    scrollTo(4000);
    sendDrag(item('·n4001.md'), 'dragstart');
    scrollTo(0);
    expect(check(2)).toContain('·n4001.md');
    expect(item('·n4001.md').classList.contains('dragging')).toBe(true);
    sendDrag(item('·n4001.md'), 'dragend');
    expect(check(2)).not.toContain('·n4001.md');
  });

  it('a refresh that lengthens the folder keeps the rows in view drawn and the gaps right', async () => {
    const { r, scrollTo } = await shown();
    scrollTo(1200);
    const more = [...entries, ...Array.from({ length: 600 }, (_, i) => file('/w', `z${i}.md`))];
    folders.set('/w', more);
    fire(r.container.querySelector('[aria-label="刷新目录"]')!, 'click');
    await settle();
    const texts = drawn(r.container);
    expect(texts).toContain('·n1199.md');
    expect(gaps(r.container) + texts.length * ROW).toBe(more.length * ROW);
    scrollTo(5590);
    expect(drawn(r.container)).toContain('·z590.md');
    expect(gaps(r.container) + drawn(r.container).length * ROW).toBe(more.length * ROW);
  });
});

describe('the sidebar pages', () => {
  it.each([
    ['files without a folder, desktop', { workspaceRoot: null }, ['尚未打开文件夹。', '打开文件夹…']],
    ['files without a folder, web', { workspaceRoot: null, desktopMode: false }, ['尚未打开文件夹。', 'Web 降级模式不支持文件夹浏览，请用「文件 → 打开文件」。']],
    ['search, web', { mode: 'search', desktopMode: false }, ['Web 降级模式不支持工作区搜索。']],
    ['search without a folder', { mode: 'search', workspaceRoot: null }, ['先打开一个文件夹，再搜索其中的文档。']],
    ['outline without headings', { mode: 'outline' }, ['当前文档暂无标题']],
  ] as const)('%s', (_, over, texts) => {
    const r = render(<Sidebar {...props(over as Partial<SidebarProps>)} />);
    const body = r.container.querySelector('.sidebar-empty')!;
    const texts_ = body.children.length ? [...body.children].map((e) => e.textContent) : [body.textContent];
    expect(texts_).toEqual(texts);
  });

  it('shows headings indented by level and jumps to one', () => {
    const onJumpHeading = vi.fn();
    const outline = [
      { level: 1, text: 'Top', line: 1 },
      { level: 3, text: 'Deep', line: 5 },
    ];
    const r = render(<Sidebar {...props({ mode: 'outline', outline, onJumpHeading })} />);
    const items = [...r.container.querySelectorAll<HTMLElement>('.outline-item')];
    expect(items.map((e) => [e.textContent, e.title, e.style.paddingLeft])).toEqual([
      ['Top', 'Top', '10px'],
      ['Deep', 'Deep', '36px'],
    ]);
    fire(items[1], 'click');
    expect(onJumpHeading).toHaveBeenCalledWith(outline[1]);
    expect(byText(r.container, '.sidebar-tabs button', '大纲').classList.contains('active')).toBe(true);
  });
});

// The outline draws the rows in and around the visible part of its list; a
// list as high as this draws them all.
describe('the outline rows', () => {
  const headings = (n: number, shift = 0) =>
    Array.from({ length: n }, (_, i) => ({ level: 1 + (i % 3), text: `Heading ${i}`, line: i * 4 + shift }));
  const rowRenders = () => window.__vantorelRenders?.OutlineRow ?? 0;
  outlineListHigh(1e6);

  it('renders only the rows whose heading changed, and a click jumps with the heading as it is now', () => {
    const onJumpHeading = vi.fn();
    const first = headings(300);
    const r = render(<Sidebar {...props({ mode: 'outline', outline: first, onJumpHeading })} />);
    expect(r.container.querySelectorAll('.outline-item')).toHaveLength(300);

    // Lines typed above every heading, one heading renamed and one new one in the middle.
    const next = headings(300, 2);
    next[200] = { ...next[200], text: 'Renamed' };
    next.splice(100, 0, { level: 2, text: 'Inserted', line: 399 });
    const before = rowRenders();
    r.rerender(<Sidebar {...props({ mode: 'outline', outline: next, onJumpHeading })} />);
    // The two changed rows, and the row that the insertion moved across each
    // border between blocks of rows after it.
    const borders = Math.floor(300 / WINDOW_BLOCK_ROWS) - Math.floor(100 / WINDOW_BLOCK_ROWS);
    expect(rowRenders() - before).toBe(2 + borders);
    const items = [...r.container.querySelectorAll<HTMLElement>('.outline-item')];
    expect(items.map((e) => e.textContent)).toEqual(next.map((h) => h.text));
    expect(items.map((e) => e.style.paddingLeft)).toEqual(next.map((h) => `${10 + (h.level - 1) * 13}px`));

    // A row left as it was hands over the heading with its new line.
    fire(items[250], 'click');
    expect(onJumpHeading).toHaveBeenLastCalledWith(next[250]);
    expect(onJumpHeading.mock.lastCall![0]).toBe(next[250]);
  });
});

describe('a long outline', () => {
  outlineListHigh(270);
  const headings = Array.from({ length: 3000 }, (_, i) => ({ level: 2, text: `Part ${i}`, line: i * 3 }));
  const drawn = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('.outline-item')].map((e) => e.textContent);
  const spacers = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('.outline .rows-gap')].map((e) => parseFloat(e.style.height));

  it('draws the rows around what is in view, with gaps of the others\' height, and follows the scroll', () => {
    const onJumpHeading = vi.fn();
    const r = render(<Sidebar {...props({ mode: 'outline', outline: headings, onJumpHeading })} />);
    const list = r.container.querySelector<HTMLElement>('.outline')!;
    const rowPx = parseFloat(r.container.querySelector<HTMLElement>('.outline-item')!.style.height);
    const check = (first: string) => {
      const texts = drawn(r.container);
      expect(texts.length).toBeLessThan(150);
      expect(texts).toContain(first);
      // Every heading has its place: drawn rows and gaps add up to all of them.
      expect(spacers(r.container).reduce((a, b) => a + b, 0) + texts.length * rowPx).toBe(headings.length * rowPx);
      return texts;
    };
    expect(check('Part 0')[0]).toBe('Part 0');

    for (const row of [1500, 2990, 700]) {
      list.scrollTop = row * rowPx;
      fire(list, 'scroll');
      const texts = check(`Part ${row}`);
      expect(texts).toContain(`Part ${Math.min(row + 10, 2999)}`);
    }
    // A drawn row far down the list jumps to its own heading.
    fire(byText(r.container, '.outline-item', 'Part 712'), 'click');
    expect(onJumpHeading).toHaveBeenLastCalledWith(headings[712]);

    // A shorter outline (another document) draws within its own rows.
    r.rerender(<Sidebar {...props({ mode: 'outline', outline: headings.slice(0, 5), onJumpHeading })} />);
    // (The page then moves the list's scroll position within its new height.)
    list.scrollTop = 0;
    fire(list, 'scroll');
    expect(drawn(r.container)).toEqual(['Part 0', 'Part 1', 'Part 2', 'Part 3', 'Part 4']);
  });
});

describe('the workspace search', () => {
  const hit = (path: string, ...lines: [number, string][]): SearchFile => ({
    path,
    name: path.slice(path.lastIndexOf('/') + 1),
    matches: lines.map(([line, text]) => ({ line, text })),
  });

  it('shows only the newest answer, whatever order the answers arrive in', async () => {
    const onOpenSearchResult = vi.fn();
    const r = render(<Sidebar {...props({ mode: 'search', onOpenSearchResult })} />);
    typeQuery(r.container, '  first ');
    typeQuery(r.container, 'second');
    expect(searches.map((s) => s.args)).toEqual([
      ['/w', 'first', false],
      ['/w', 'second', false],
    ]);
    expect(r.container.querySelector('.ws-spin')).not.toBeNull();
    searches[1].answer([hit('/w/b.md', [3, 'second <b>x</b>'], [9, 'second again']), hit('/w/c.md', [1, 'second'])]);
    await settle();
    searches[0].answer([hit('/w/a.md', [1, 'first'])]);
    await settle();
    expect(r.container.querySelector('.ws-search-summary')!.textContent).toBe('2 个文件 · 3 处匹配');
    expect([...r.container.querySelectorAll('.ws-search-hit')].map((e) => [e.getAttribute('title'), e.textContent])).toEqual([
      ['/w/b.md:3', '3second <b>x</b>'],
      ['/w/b.md:9', '9second again'],
      ['/w/c.md:1', '1second'],
    ]);
    expect(r.container.querySelector('.ws-search-results b')).toBeNull();
    expect(r.container.querySelector('.ws-spin')).toBeNull();
    fire(r.container.querySelectorAll('.ws-search-hit')[1], 'click');
    expect(onOpenSearchResult).toHaveBeenCalledWith('/w/b.md', 'second', 9);

    // An older failure is dropped; the newest one shows under the controls
    // and the shown results stay.
    typeQuery(r.container, 'third');
    typeQuery(r.container, 'fourth');
    searches[2].fail('旧的失败');
    searches[3].fail('搜索失败：新的');
    await settle();
    expect(r.container.querySelector('.ws-search')!.textContent).not.toContain('旧的失败');
    expect(byText(r.container, '.sidebar-empty', '搜索失败：新的')).toBeTruthy();
    expect(r.container.querySelector('.ws-search-summary')!.textContent).toBe('2 个文件 · 3 处匹配');
  });

  it('a new folder clears the results at once and keeps the query and the case option', async () => {
    const r = render(<Sidebar {...props({ mode: 'search' })} />);
    fire(r.container.querySelector('.ws-search-aa')!, 'click');
    typeQuery(r.container, 'Word');
    searches[0].answer([]);
    await settle();
    expect(r.container.querySelector('.ws-search-summary')!.textContent).toBe('没有找到匹配。');
    typeQuery(r.container, 'Word');
    r.rerender(<Sidebar {...props({ mode: 'search', workspaceRoot: '/v' })} />);
    expect(r.container.querySelector('.ws-search-summary')).toBeNull();
    searches[1].answer([hit('/w/old.md', [1, 'Word'])]); // the old folder's answer comes late
    await settle();
    expect(r.container.querySelector('.ws-search-summary')).toBeNull();
    expect(r.container.querySelector<HTMLInputElement>('.ws-search-box input')!.value).toBe('Word');
    const aa = r.container.querySelector('.ws-search-aa')!;
    expect([aa.className, aa.getAttribute('aria-pressed')]).toEqual(['ws-search-aa on', 'true']);
    fire(r.container.querySelector('.ws-search-go')!, 'click');
    expect(searches[2].args).toEqual(['/v', 'Word', true]);
  });

  it('an answer of more hits than one frame takes shows every hit, in order', async () => {
    const r = render(<Sidebar {...props({ mode: 'search' })} />);
    typeQuery(r.container, 'x');
    const files = Array.from({ length: 60 }, (_, i) =>
      hit(`/w/f${i}.md`, ...Array.from({ length: 20 }, (_, j) => [j + 1, `x ${i}.${j}`] as [number, string])),
    );
    searches[0].answer(files);
    await settle();
    const count = () => r.container.querySelectorAll('.ws-search-hit').length;
    expect(r.container.querySelector('.ws-search-summary')!.textContent).toBe('60 个文件 · 1200 处匹配');
    for (let i = 0; i < 100 && count() < 1200; i++) await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(count()).toBe(1200);
    expect([...r.container.querySelectorAll('.ws-search-hit')].at(-1)!.textContent).toBe('20x 59.19');
  });

  it('the search button is off for a blank query', () => {
    const r = render(<Sidebar {...props({ mode: 'search' })} />);
    typeQuery(r.container, '   ');
    expect(r.container.querySelector<HTMLButtonElement>('.ws-search-go')!.disabled).toBe(true);
    expect(searches).toEqual([]);
  });
});

describe('typing in a document', () => {
  outlineListHigh(1e6);
  it('renders the sidebar again only in outline mode', async () => {
    const tab = createTab({ path: '/w/a.md', title: 'a.md', content: '# One\n' });
    const tabs = createStore(tabsReducer, { tabs: [tab], activeId: tab.id } as TabsState);
    folders.set('/w', [file('/w', 'a.md')]);
    const live = (mode: SidebarProps['mode']) => {
      const { activePath: _a, outline: _o, ...rest } = props({ mode });
      return <LiveSidebar tabs={tabs} {...rest} />;
    };
    const stable = props();
    const r = render(<LiveSidebar tabs={tabs} {...{ ...stable, mode: 'files' }} />);
    await settle();
    const renders = () => window.__vantorelRenders?.Sidebar ?? 0;
    const before = renders();
    const type = (content: string) => act(() => tabs.dispatch({ type: 'updateContent', id: tab.id, content }));
    for (const text of ['# One\nx', '# One\nxy', '# Two\nxy']) type(text);
    await settle();
    expect(renders()).toBe(before);
    expect(r.container.querySelector('.tree-item.active')?.textContent).toBe('·a.md');

    r.rerender(live('outline'));
    await settle();
    expect([...r.container.querySelectorAll('.outline-item')].map((e) => e.textContent)).toEqual(['Two']);
    // Text typed that leaves the headings as they were renders nothing.
    const unchanged = renders();
    type('# Two\nxyz');
    await settle();
    expect(renders()).toBe(unchanged);
    const inOutline = renders();
    type('# Three\n');
    await settle();
    expect(renders()).toBeGreaterThan(inOutline);
    expect([...r.container.querySelectorAll('.outline-item')].map((e) => e.textContent)).toEqual(['Three']);
  });

  it('reads a large document\'s outline in slices and renders only when its headings change', async () => {
    const body = '# Big\n' + Array.from({ length: 3000 }, (_, i) => `## Part ${i}\n\n${'word '.repeat(20)}\n`).join('');
    expect(body.length).toBeGreaterThan(OUTLINE_IN_SLICES_FROM);
    const tab = createTab({ path: '/w/big.md', title: 'big.md', content: body });
    const tabs = createStore(tabsReducer, { tabs: [tab], activeId: tab.id } as TabsState);
    const { activePath: _a, outline: _o, ...rest } = props({ mode: 'outline' });
    const r = render(<LiveSidebar tabs={tabs} {...rest} />);
    const texts = () => [...r.container.querySelectorAll('.outline-item')].map((e) => e.textContent);
    await vi.waitFor(() => expect(texts()).toHaveLength(3001), { timeout: 10000 });
    expect(texts().slice(0, 3)).toEqual(['Big', 'Part 0', 'Part 1']);

    const renders = () => window.__vantorelRenders?.Sidebar ?? 0;
    const type = (content: string) => act(() => tabs.dispatch({ type: 'updateContent', id: tab.id, content }));
    const before = renders();
    type(body + 'typed');
    // Time for a few slices (a frame or 100 ms each) to read the typed text;
    // a heading added afterwards shows, and the typing alone rendered nothing.
    await new Promise((done) => setTimeout(done, 1000));
    const afterTyping = renders();
    type(body + 'typed\n# End\n');
    await vi.waitFor(() => expect(texts().at(-1)).toBe('End'), { timeout: 10000 });
    expect(afterTyping).toBe(before);
    expect(texts()).toHaveLength(3002);
  });
});
