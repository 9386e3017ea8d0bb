// The file tree of the workspace folder: its head row (root name, new
// document, new folder, refresh), the listed root folder, drag and drop of
// entries between folders, and the context menu of an entry.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { DirEntry } from '../bridge/platform';
import { baseName } from '../bridge/paths';
import { PopupMenu } from '../common/PopupMenu';
import { dropTargetProps, FileTreeDir, type TreeDnd } from './FileTreeDir';
import { createRowMarks, DROP_TARGET, useRowMark } from './rowMarks';
import { RowsViewContext, useRowsView } from './rowsView';
import { canMoveEntry } from './treeMoves';
import { TREE_MENU_HEIGHT, TREE_MENU_WIDTH, treeMenuItems, type TreeEntryCallbacks } from './treeMenu';

export interface FileTreeProps extends TreeEntryCallbacks {
  root: string;
  activePath: string | null;
  refreshSignal: number;
}

interface MenuAt {
  entry: DirEntry;
  x: number;
  y: number;
}

function TreeMenu({ menu, callbacks, onClose }: { menu: MenuAt; callbacks: TreeEntryCallbacks; onClose: () => void }) {
  return (
    <PopupMenu
      x={menu.x}
      y={menu.y}
      width={TREE_MENU_WIDTH}
      height={TREE_MENU_HEIGHT}
      className="tree-context-menu"
      items={treeMenuItems(menu.entry, callbacks)}
      onClose={onClose}
    />
  );
}

export function FileTree(p: FileTreeProps) {
  const { root, refreshSignal } = p;
  // Whether entries may be moved decides the drag handle; the move itself is
  // the one the tree has when the drop comes, so a new callback leaves the
  // handle (and every row) as it is.
  const canMove = !!p.onMoveEntry;
  const moveEntry = useRef(p.onMoveEntry);
  moveEntry.current = p.onMoveEntry;
  const [refreshKey, setRefreshKey] = useState(0);
  // The rows' marks, told to the marked rows alone (not through renders of
  // the folders, which would visit every row of a long folder).
  const [marks] = useState(() => {
    const m = createRowMarks();
    m.set({ active: p.activePath });
    return m;
  });
  useLayoutEffect(() => marks.set({ active: p.activePath }), [marks, p.activePath]);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  // The list scrolls; its folders draw the rows near its visible part.
  const scroller = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const view = useRowsView(scroller, content);
  // The dragged entry as the drag events of this very moment see it.
  const draggedRef = useRef<DirEntry | null>(null);
  // The folder whose drop target the pointer is in, and how many of the
  // elements the pointer came into there it has not left yet. The page
  // reports leaving an element after coming into the next one, so moving
  // within a row (onto its name, off it again) keeps the row marked, and
  // leaving the row's last element clears the mark.
  const inside = useRef<{ dir: string | null; count: number }>({ dir: null, count: 0 });

  // A new value of the signal lists the shown folders again; the value the
  // tree was created with does not.
  const seenSignal = useRef(refreshSignal);
  useEffect(() => {
    if (refreshSignal === seenSignal.current) return;
    seenSignal.current = refreshSignal;
    if (refreshSignal > 0) setRefreshKey((k) => k + 1);
  }, [refreshSignal]);

  const dnd = useMemo((): TreeDnd | undefined => {
    if (!canMove) return undefined;
    const clear = () => {
      draggedRef.current = null;
      inside.current = { dir: null, count: 0 };
      marks.set({ dragging: null, dropDir: null });
    };
    const canDrop = (dir: string) => !!draggedRef.current && canMoveEntry(draggedRef.current, dir);
    return {
      canDrop,
      start: (entry, transfer) => {
        transfer.effectAllowed = 'move';
        transfer.setData('text/plain', entry.path);
        draggedRef.current = entry;
        marks.set({ dragging: entry.path });
      },
      end: clear,
      enter: (dir) => {
        if (!canDrop(dir)) return false;
        const at = inside.current;
        inside.current = { dir, count: at.dir === dir ? at.count + 1 : 1 };
        marks.set({ dropDir: dir });
        return true;
      },
      over: (dir) => {
        if (!canDrop(dir)) return false;
        if (inside.current.dir !== dir) inside.current = { dir, count: 1 };
        marks.set({ dropDir: dir });
        return true;
      },
      leave: (dir) => {
        const at = inside.current;
        if (at.dir !== dir) return;
        if (at.count > 1) {
          inside.current = { dir, count: at.count - 1 };
          return;
        }
        inside.current = { dir: null, count: 0 };
        if (marks.of(dir) & DROP_TARGET) marks.set({ dropDir: null });
      },
      drop: (dir) => {
        const entry = draggedRef.current;
        if (entry && canMoveEntry(entry, dir)) moveEntry.current?.(entry, dir);
        clear();
      },
    };
  }, [canMove, marks]);

  const closeMenu = useMemo(() => () => setMenu(null), []);
  const onEntryMenu = useCallback((entry: DirEntry, x: number, y: number) => setMenu({ entry, x, y }), []);
  const headMark = useRowMark(marks, root);
  const headClasses = ['filetree-head'];
  if (dnd && headMark & DROP_TARGET) headClasses.push('drop-target');

  return (
    <div className="filetree">
      <div className={headClasses.join(' ')} {...(dnd ? dropTargetProps(() => dnd, root) : {})}>
        <span className="filetree-root" title={root}>
          {baseName(root)}
        </span>
        {p.onCreateFileIn && (
          <button type="button" className="filetree-add" title="在工作区根目录新建文档" onClick={() => p.onCreateFileIn!(root)}>
            ＋ 文档
          </button>
        )}
        {p.onCreateFolderIn && (
          <button
            type="button"
            className="filetree-add"
            title="在工作区根目录新建文件夹"
            onClick={() => p.onCreateFolderIn!(root)}
          >
            ＋ 文件夹
          </button>
        )}
        <button type="button" aria-label="刷新目录" title="刷新目录" onClick={() => setRefreshKey((k) => k + 1)}>
          ⟳
        </button>
      </div>
      <div className="filetree-list" ref={scroller}>
        <div className="filetree-rows" ref={content}>
          <RowsViewContext.Provider value={view}>
            <FileTreeDir
              dir={root}
              depth={0}
              onOpenFile={p.onOpenFile}
              refreshKey={refreshKey}
              onEntryMenu={onEntryMenu}
              dnd={dnd}
              marks={marks}
            />
          </RowsViewContext.Provider>
        </div>
      </div>
      {menu && <TreeMenu menu={menu} callbacks={p} onClose={closeMenu} />}
    </div>
  );
}
