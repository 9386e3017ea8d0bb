// One listed folder of the file tree: listed when shown and again on every
// refresh, with its loading, empty and failure rows, and the folders the
// user expanded below it.
import { Fragment, useCallback, useEffect, useState, type DragEvent } from 'react';
import { errorText } from '../editor/documents';
import { listDir, type DirEntry } from '../bridge/platform';
import { normalizePath } from '../bridge/paths';
import { ProgressiveRows } from './ProgressiveRows';

/** The drag-and-drop handle shared by all folders of one tree. */
export interface TreeDnd {
  draggingPath: string | null;
  dropDir: string | null;
  canDrop(dir: string): boolean;
  start(entry: DirEntry, transfer: DataTransfer): void;
  end(): void;
  over(dir: string): boolean;
  leave(dir: string): void;
  drop(dir: string): void;
}

export interface FileTreeDirProps {
  dir: string;
  depth: number;
  activePath: string | null;
  onOpenFile(path: string): void;
  refreshKey: number;
  onEntryMenu(entry: DirEntry, x: number, y: number): void;
  dnd?: TreeDnd;
}

/** Props of a drop target (a folder row or the tree's head) for a folder. */
export function dropTargetProps(dnd: TreeDnd | undefined, dir: string) {
  if (!dnd) return {};
  return {
    onDragOver: (e: DragEvent) => {
      if (!dnd.over(dir)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'move';
    },
    onDragLeave: () => dnd.leave(dir),
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      dnd.drop(dir);
    },
  };
}

export function FileTreeDir(p: FileTreeDirProps) {
  const { dir, depth, refreshKey } = p;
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

  const active = p.activePath ? normalizePath(p.activePath) : null;
  const toggle = useCallback(
    (path: string) =>
      setExpanded((s) => {
        const next = new Set(s);
        if (!next.delete(path)) next.add(path);
        return next;
      }),
    [],
  );
  // The rows render again only when what they show changes, not when a
  // slice of them is added. The root folder's rows take their padding from
  // the style sheet: rows without a style of their own share one computed
  // style, which spares the engine a style resolution per row.
  const renderRow = useCallback(
    (e: DirEntry) => {
      const open = e.isDir && expanded.has(e.path);
      const classes = ['tree-item'];
      if (e.isDir) classes.push('dir');
      if (!e.isDir && active !== null && normalizePath(e.path) === active) classes.push('active');
      if (p.dnd?.draggingPath === e.path) classes.push('dragging');
      if (e.isDir && p.dnd?.dropDir === e.path) classes.push('drop-target');
      return (
        <Fragment key={e.path}>
          <button
            type="button"
            className={classes.join(' ')}
            style={depth > 0 ? { paddingLeft: 8 + depth * 13 } : undefined}
            title={e.path}
            draggable={!!p.dnd}
            onClick={() => (e.isDir ? toggle(e.path) : p.onOpenFile(e.path))}
            onContextMenu={(ev) => {
              ev.preventDefault();
              p.onEntryMenu(e, ev.clientX, ev.clientY);
            }}
            onDragStart={p.dnd ? (ev) => p.dnd!.start(e, ev.dataTransfer) : undefined}
            onDragEnd={p.dnd ? () => p.dnd!.end() : undefined}
            {...(e.isDir ? dropTargetProps(p.dnd, e.path) : {})}
          >
            <span className="tree-icon">{e.isDir ? (open ? '▾' : '▸') : '·'}</span>
            <span className="tree-name">{e.name}</span>
          </button>
          {open && <FileTreeDir {...p} dir={e.path} depth={depth + 1} />}
        </Fragment>
      );
    },
    [p, active, expanded, depth, toggle],
  );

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

  return <ProgressiveRows items={entries} renderRow={renderRow} />;
}
