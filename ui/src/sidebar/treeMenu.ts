// The items of the file tree's context menu for one entry: each is shown
// only when its condition holds. The callbacks of changes to disk, of
// revealing and of new windows are the desktop shell's: the window gives
// each of them, as null outside the desktop shell, where its item is hidden.
// Leaving one out is a type error, not a silently missing entry.
import type { DirEntry } from '../bridge/platform';

export interface TreeEntryCallbacks {
  onOpenFile(path: string): void;
  onCreateFileIn: ((dir: string) => void) | null;
  onCreateFolderIn: ((dir: string) => void) | null;
  onRenameEntry: ((entry: DirEntry) => void) | null;
  onDeleteEntry: ((entry: DirEntry) => void) | null;
  onMoveEntry: ((entry: DirEntry, targetDir: string) => void) | null;
  onRevealEntry: ((entry: DirEntry) => void) | null;
  onOpenInNewWindowEntry: ((entry: DirEntry) => void) | null;
  onSaveAsEntry(entry: DirEntry): void;
  onExportEntry(entry: DirEntry): void;
  onPrintEntry(entry: DirEntry): void;
}

export type TreeMenuItem = { divider: true } | { divider?: false; label: string; danger?: boolean; run: () => void };

export const TREE_MENU_WIDTH = 208;
export const TREE_MENU_HEIGHT = 340;

export function treeMenuItems(entry: DirEntry, cb: TreeEntryCallbacks): TreeMenuItem[] {
  const file = !entry.isDir;
  const items: TreeMenuItem[] = [];
  const add = (when: boolean, label: string, run: () => void, danger = false) => {
    if (when) items.push({ label, run, danger });
  };
  const withEntry = (f: ((e: DirEntry) => void) | null) => () => f?.(entry);
  add(file, '打开', () => cb.onOpenFile(entry.path));
  add(file && !!cb.onOpenInNewWindowEntry, '在新窗口打开', withEntry(cb.onOpenInNewWindowEntry));
  add(!!cb.onRevealEntry, '打开所在位置', withEntry(cb.onRevealEntry));
  add(file, '另存为…', withEntry(cb.onSaveAsEntry));
  add(file, '导出…', withEntry(cb.onExportEntry));
  add(file, '打印 / 导出 PDF…', withEntry(cb.onPrintEntry));
  if (file && (cb.onRenameEntry || cb.onDeleteEntry)) items.push({ divider: true });
  add(!file && !!cb.onCreateFileIn, '在此新建文档…', () => cb.onCreateFileIn?.(entry.path));
  add(!file && !!cb.onCreateFolderIn, '在此新建文件夹…', () => cb.onCreateFolderIn?.(entry.path));
  add(!!cb.onRenameEntry, '重命名…', withEntry(cb.onRenameEntry));
  add(!!cb.onDeleteEntry, '删除到回收站', withEntry(cb.onDeleteEntry), true);
  return items;
}
