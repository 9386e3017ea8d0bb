import { describe, expect, it, vi } from 'vitest';
import type { DirEntry } from '../bridge/platform';
import { checkEntryName, documentFileName } from './nameRule';
import { treeMenuItems, type TreeEntryCallbacks } from './treeMenu';
import { searchSummary } from './WorkspaceSearch';
import { canMoveEntry } from './treeMoves';

const NINE = '不合法：不能为空，也不能包含 \\ / : * ? " < > |';

describe('the name rule', () => {
  it.each([
    ['  notes  ', '文件名', { ok: true, name: 'notes' }],
    ['新 文件夹', '文件夹名', { ok: true, name: '新 文件夹' }],
    ['a:b', '文件夹名', { ok: false, message: `文件夹名${NINE}` }],
    ['   ', '文件夹名', { ok: false, message: `文件夹名${NINE}` }],
    ['x/y', '名称', { ok: false, message: `名称${NINE}` }],
    ['x\\y', '名称', { ok: false, message: `名称${NINE}` }],
    ...['*', '?', '"', '<', '>', '|'].map((c) => [`a${c}b`, '文件名', { ok: false, message: `文件名${NINE}` }] as const),
    ['a\0b', '文件名', { ok: false, message: '文件名不合法：不能包含空字符' }],
    ['.', '名称', { ok: false, message: '名称不合法：不能是“.”或“..”' }],
    [' .. ', '文件夹名', { ok: false, message: '文件夹名不合法：不能是“.”或“..”' }],
    ['...', '名称', { ok: true, name: '...' }],
  ] as const)('%j as %s', (typed, kind, expected) => {
    expect(checkEntryName(typed, kind)).toEqual(expected);
  });

  it.each([
    ['notes', 'notes.md'],
    ['a.TXT', 'a.TXT'],
    ['readme.markdown', 'readme.markdown'],
    ['x.mdx', 'x.mdx.md'],
    ['Plan.Md', 'Plan.Md'],
  ])('document %s is saved as %s', (name, file) => {
    expect(documentFileName(name)).toBe(file);
  });
});

describe('canMoveEntry', () => {
  const file = { name: 'a.md', path: '/w/docs/a.md', isDir: false };
  const dir = { name: 'docs', path: '/w/docs', isDir: true };
  const winDir = { name: 'Docs', path: 'C:\\W\\Docs', isDir: true };
  it.each([
    [file, '/w/docs', false], // its own folder
    [file, '/w/docs/', false], // the same folder with a trailing slash
    [file, '/w', true],
    [file, '/w/docs/sub', true],
    [dir, '/w/docs', false], // itself
    [dir, '/w/docs/sub', false], // inside itself
    [dir, '/w/docs/sub/deeper', false],
    [dir, '/w/docs2', true], // a sibling that shares the name as a prefix
    [dir, '/w', false], // already there
    [dir, '/other', true],
    [winDir, 'c:/w/docs/inner', false], // slash direction and drive letter case
    [winDir, 'C:\\W', false],
    [winDir, 'C:\\X', true],
  ] as [DirEntry, string, boolean][])('%j onto %s: %s', (entry, target, ok) => {
    expect(canMoveEntry(entry, target)).toBe(ok);
  });
});

describe('the tree menu', () => {
  const file: DirEntry = { name: 'a.md', path: '/w/a.md', isDir: false };
  const dir: DirEntry = { name: 'd', path: '/w/d', isDir: true };
  const desktop = (): TreeEntryCallbacks => ({
    onOpenFile: vi.fn(),
    onCreateFileIn: vi.fn(),
    onCreateFolderIn: vi.fn(),
    onRenameEntry: vi.fn(),
    onDeleteEntry: vi.fn(),
    onMoveEntry: vi.fn(),
    onRevealEntry: vi.fn(),
    onOpenInNewWindowEntry: vi.fn(),
    onSaveAsEntry: vi.fn(),
    onExportEntry: vi.fn(),
    onPrintEntry: vi.fn(),
  });
  const web = (): TreeEntryCallbacks => ({
    onOpenFile: vi.fn(),
    onCreateFileIn: null,
    onCreateFolderIn: null,
    onRenameEntry: null,
    onDeleteEntry: null,
    onMoveEntry: null,
    onRevealEntry: null,
    onOpenInNewWindowEntry: null,
    onSaveAsEntry: vi.fn(),
    onExportEntry: vi.fn(),
    onPrintEntry: vi.fn(),
  });
  const labels = (entry: DirEntry, cb: TreeEntryCallbacks) =>
    treeMenuItems(entry, cb).map((i) => (i.divider ? '---' : i.danger ? `${i.label}!` : i.label));

  it.each([
    ['file, desktop', file, desktop, ['打开', '在新窗口打开', '打开所在位置', '另存为…', '导出…', '打印 / 导出 PDF…', '---', '重命名…', '删除到回收站!']],
    ['folder, desktop', dir, desktop, ['打开所在位置', '在此新建文档…', '在此新建文件夹…', '重命名…', '删除到回收站!']],
    ['file, web', file, web, ['打开', '另存为…', '导出…', '打印 / 导出 PDF…']],
    ['folder, web', dir, web, []],
    ['file, delete the only change', file, () => ({ ...web(), onDeleteEntry: vi.fn() }), ['打开', '另存为…', '导出…', '打印 / 导出 PDF…', '---', '删除到回收站!']],
  ] as const)('%s', (_, entry, make, expected) => {
    expect(labels(entry, make())).toEqual(expected);
  });

  it('a desktop callback left out is a type error; only an explicit null hides its item', () => {
    // eslint-disable-next-line @typescript-eslint/no-unused-vars
    const { onOpenInNewWindowEntry, ...rest } = desktop();
    // @ts-expect-error the window must say what the entry does, or null outside the desktop shell
    const missing: TreeEntryCallbacks = rest;
    expect(labels(file, missing)).not.toContain('在新窗口打开');
    expect(labels(file, { ...rest, onOpenInNewWindowEntry: null })).toEqual(labels(file, missing));
  });

  it('each item calls its callback with the entry or its path', () => {
    const cb = desktop();
    const run = (entry: DirEntry, label: string) => {
      const item = treeMenuItems(entry, cb).find((i) => !i.divider && i.label === label);
      if (!item || item.divider) throw new Error(label);
      item.run();
    };
    run(file, '打开');
    run(file, '重命名…');
    run(dir, '在此新建文档…');
    run(dir, '在此新建文件夹…');
    run(dir, '删除到回收站');
    expect(cb.onOpenFile).toHaveBeenCalledWith('/w/a.md');
    expect(cb.onRenameEntry).toHaveBeenCalledWith(file);
    expect(cb.onCreateFileIn).toHaveBeenCalledWith('/w/d');
    expect(cb.onCreateFolderIn).toHaveBeenCalledWith('/w/d');
    expect(cb.onDeleteEntry).toHaveBeenCalledWith(dir);
  });
});

describe('the search summary', () => {
  const files = (n: number, hitsEach = 2) =>
    Array.from({ length: n }, (_, i) => ({ path: `/w/${i}.md`, name: `${i}.md`, matches: Array.from({ length: hitsEach }, (_, l) => ({ line: l + 1, text: 'x' })) }));
  it.each([
    [0, '没有找到匹配。'],
    [1, '1 个文件 · 2 处匹配'],
    [299, '299 个文件 · 598 处匹配'],
    [300, '300 个文件 · 600 处匹配（仅显示前 300 个文件）'],
  ])('%i files: %s', (n, text) => {
    expect(searchSummary(files(n))).toBe(text);
  });
});
