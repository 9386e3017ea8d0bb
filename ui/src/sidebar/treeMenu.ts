// The items of the file tree's context menu for one entry: each is shown
// only when its condition holds. The callbacks of changes to disk, of
// revealing and of new windows are given only in the desktop shell; an
// absent one hides its item.
import type { DirEntry } from '../bridge/platform';

export interface TreeEntryCallbacks {
  onOpenFile(path: string): void;
  onCreateFileIn?(dir: string): void;
  onCreateFolderIn?(dir: string): void;
  onRenameEntry?(entry: DirEntry): void;
  onDeleteEntry?(entry: DirEntry): void;
  onMoveEntry?(entry: DirEntry, targetDir: string): void;
  onRevealEntry?(entry: DirEntry): void;
  onOpenInNewWindowEntry?(entry: DirEntry): void;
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
  const withEntry = (f: ((e: DirEntry) => void) | undefined) => () => f?.(entry);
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
