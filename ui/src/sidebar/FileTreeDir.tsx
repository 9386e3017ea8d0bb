// One listed folder of the file tree: listed when shown and again on every
// refresh, with its loading, empty and failure rows, and the folders the
// user expanded below it.
import { Fragment, memo, useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { countRender } from '../common/renderProbe';
import { errorText } from '../editor/documents';
import { listDir, type DirEntry } from '../bridge/platform';
import { ACTIVE, DRAGGING, DROP_TARGET, useRowMark, type RowMarks } from './rowMarks';
import { WindowedRows } from './WindowedRows';

/** The drag-and-drop handle shared by all folders of one tree. */
export interface TreeDnd {
  canDrop(dir: string): boolean;
  start(entry: DirEntry, transfer: DataTransfer): void;
  end(): void;
  /** The pointer came into an element of the folder's drop target; true when it may drop there. */
  enter(dir: string): boolean;
  /** The pointer is over the folder's drop target; true when it may drop there. */
  over(dir: string): boolean;
  /** The pointer left an element of the folder's drop target. */
  leave(dir: string): void;
  drop(dir: string): void;
}

/** A row's height in the style sheet (`.tree-item`): the tree draws the
 *  rows near its view only and stands for the others by this height. */
const TREE_ROW_HEIGHT = 26;

export interface FileTreeDirProps {
  dir: string;
  depth: number;
  onOpenFile(path: string): void;
  refreshKey: number;
  onEntryMenu(entry: DirEntry, x: number, y: number): void;
  dnd?: TreeDnd;
  /** The rows' marks (active file, dragged entry, drop target), shared by the whole tree. */
  marks: RowMarks;
}

/**
 * The handlers of a drop target (a folder's row or the tree's head) for a
 * folder, asking the tree's drag handle as it is when an event comes. Coming
 * into the target answers as being over it does: the page reports a new
 * element under the pointer with a dragenter alone, and a dragover only when
 * the pointer moves again, so a pointer that comes to rest on the folder in
 * one step still marks it and may drop there.
 */
export function dropTargetProps(dnd: () => TreeDnd | undefined, dir: string) {
  const answer = (e: DragEvent, allowed: boolean | undefined) => {
    if (!allowed) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
  };
  return {
    onDragEnter: (e: DragEvent) => answer(e, dnd()?.enter(dir)),
    onDragOver: (e: DragEvent) => answer(e, dnd()?.over(dir)),
    onDragLeave: () => dnd()?.leave(dir),
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      dnd()?.drop(dir);
    },
  };
}

/** What a row does, the same object for every row of a folder and all its renders. */
interface RowActions {
  click(entry: DirEntry): void;
  menu(entry: DirEntry, x: number, y: number): void;
  dragStart(entry: DirEntry, transfer: DataTransfer): void;
  dragEnd(): void;
  /** The drop-target handlers of a folder's row. */
  dropProps(dir: string): ReturnType<typeof dropTargetProps>;
}

interface TreeRowProps {
  entry: DirEntry;
  depth: number;
  open: boolean;
  draggable: boolean;
  actions: RowActions;
  marks: RowMarks;
}

// A row renders again only when what it shows changes: its entry, its
// folder opening, or its own marks (it listens for its path alone), so a new
// active file renders the row that was active and the one that is, a drag
// step the rows it marks, not the thousands of others.
const TreeRow = memo(function TreeRow({ entry: e, depth, open, draggable, actions, marks }: TreeRowProps) {
  countRender('TreeRow');
  const mark = useRowMark(marks, e.path);
  const classes = ['tree-item'];
  if (e.isDir) classes.push('dir');
  if (!e.isDir && mark & ACTIVE) classes.push('active');
  if (mark & DRAGGING) classes.push('dragging');
  if (e.isDir && mark & DROP_TARGET) classes.push('drop-target');
  const dropProps = draggable && e.isDir ? actions.dropProps(e.path) : {};
  return (
    <button
      type="button"
      className={classes.join(' ')}
      style={depth > 0 ? { paddingLeft: 8 + depth * 13 } : undefined}
      title={e.path}
      draggable={draggable}
      onClick={() => actions.click(e)}
      onContextMenu={(ev) => {
        ev.preventDefault();
        actions.menu(e, ev.clientX, ev.clientY);
      }}
      onDragStart={draggable ? (ev) => actions.dragStart(e, ev.dataTransfer) : undefined}
      onDragEnd={draggable ? () => actions.dragEnd() : undefined}
      {...dropProps}
    >
      <span className="tree-icon">{e.isDir ? (open ? '▾' : '▸') : '·'}</span>
      {e.name}
    </button>
  );
});

export const FileTreeDir = memo(function FileTreeDir(p: FileTreeDirProps) {
  const { dir, depth, refreshKey, onEntryMenu, dnd, marks } = p;
  const [entries, setEntries] = useState<DirEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());

  useEffect(() => {
    let current = true;
    listDir(dir).then(
      (list) => {
        if (!current) return;
        setEntries(list);
        setError(null);
      },
      (e) => {
        if (current) setError(errorText(e));
      },
    );
    return () => {
      current = false;
    };
  }, [dir, refreshKey]);

  const toggle = useCallback(
    (path: string) =>
      setExpanded((s) => {
        const next = new Set(s);
        if (!next.delete(path)) next.add(path);
        return next;
      }),
    [],
  );
  // The rows' handlers read the folder's props as they are when an event
  // comes, so one object serves every row and every render.
  const latest = useRef(p);
  latest.current = p;
  const actions = useMemo(
    (): RowActions => ({
      click: (e) => (e.isDir ? toggle(e.path) : latest.current.onOpenFile(e.path)),
      menu: (e, x, y) => latest.current.onEntryMenu(e, x, y),
      dragStart: (e, transfer) => latest.current.dnd?.start(e, transfer),
      dragEnd: () => latest.current.dnd?.end(),
      dropProps: (dir) => dropTargetProps(() => latest.current.dnd, dir),
    }),
    [toggle],
  );
  // The folders opened below take the opener as it is when a row is clicked.
  const openFile = useCallback((path: string) => latest.current.onOpenFile(path), []);
  // The blocks render again only when the rows' shape changes (a folder
  // opened, moves turned on or off, a refresh); a new active file or a drag
  // step reaches the marked rows alone. The root folder's rows take their
  // padding from the style sheet: rows without a style of their own share one
  // computed style, which spares the engine a style resolution per row.
  const draggable = !!dnd;
  const renderRow = useCallback(
    (e: DirEntry) => {
      const open = e.isDir && expanded.has(e.path);
      // One element type for a row, open or not: opening a folder keeps its
      // row (and the focus on it).
      return (
        <Fragment key={e.path}>
          <TreeRow entry={e} depth={depth} open={open} draggable={draggable} actions={actions} marks={marks} />
          {open && (
            <FileTreeDir
              dir={e.path}
              depth={depth + 1}
              onOpenFile={openFile}
              refreshKey={refreshKey}
              onEntryMenu={onEntryMenu}
              dnd={dnd}
              marks={marks}
            />
          )}
        </Fragment>
      );
    },
    [expanded, depth, draggable, actions, marks, openFile, refreshKey, onEntryMenu, dnd],
  );
  // An opened folder's block stays drawn: the folder's own rows lie in it.
  const keepsBlock = useCallback((e: DirEntry) => e.isDir && expanded.has(e.path), [expanded]);

  if (error !== null) {
    return (
      <div className="sidebar-empty" style={{ paddingLeft: depth * 12 }}>
        {error}
      </div>
    );
  }
  if (entries === null) {
    return (
      <div className="sidebar-empty" style={{ paddingLeft: depth * 12 }}>
        加载中…
      </div>
    );
  }
  if (entries.length === 0) {
    return (
      <div className="tree-empty" style={{ paddingLeft: 21 + depth * 13 }}>
        （空）
      </div>
    );
  }

  return <WindowedRows items={entries} rowHeight={TREE_ROW_HEIGHT} renderRow={renderRow} keepsBlock={keepsBlock} />;
});
