/*
 * The editor area of a window: which panes stay mounted (the six most
 * recently activated tabs), the handles of the panes, `remountEditor` with its
 * ignore window, the cursor hand-over between the two editors, and the
 * sections in which the panes live.
 *
 * The controller calls `useEditorArea(state, dispatch, options)` once and
 * renders `<EditorArea area={...} state={...} />`; it runs editor commands
 * and find on `area.activeHandle()`, calls `area.remountEditor(id)` after a
 * reload from disk or a restored draft, and `area.focusOnReady(id)` when it
 * opens a tab that should take the focus. `area.takePendingText(id)` has the
 * tab's pane report what was typed since its last report; the document flows
 * reach it through `takePendingText` of the documents (documents.ts).
 */
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import type { Tab, TabsAction, TabsState } from '../tabs';
import { focusEditor } from '../editorActions';
import { loadEditorCode, loadedEditorCode } from '../editorCode';
import type { CursorLineCol } from '../wysiwyg/editorSetup';
import { anchorToTextOffset, type CursorAnchor } from './anchors';
import type { EditorPaneProps } from './EditorPane';
import { emptyPaneHandle, type EditorPaneHandle } from './emptyHandle';
import { releaseMemorySoon } from '../../bridge/memoryRelease';

// The pane comes with the editor's code, loaded after the window's first
// frame; until then the pane's place shows that the document is opening.
// Once a pane goes (its tab closed, or no longer among the mounted ones), the
// page process is asked to give back what its editor held.
function EditorPane(props: EditorPaneProps) {
  const [code, setCode] = useState(loadedEditorCode);
  useEffect(() => releaseMemorySoon, []);
  useEffect(() => {
    if (code) return;
    let live = true;
    loadEditorCode().then(
      (c) => live && setCode(c),
      (e) => console.error('编辑器代码载入失败', e),
    );
    return () => {
      live = false;
    };
  }, [code]);
  if (!code) {
    return (
      <div className="pane-loading">
        <div className="pane-spinner" />
        <span>正在打开文档…</span>
      </div>
    );
  }
  const Pane = code.pane.EditorPane;
  return <Pane {...props} />;
}

export const MAX_MOUNTED = 6;
export const IGNORE_FINAL_MS = 1500;

/** Moves the id to the front and keeps the six most recent ids of open tabs. */
export function touchMounted(list: readonly string[], id: string, openIds: ReadonlySet<string>): string[] {
  const next = [id, ...list.filter((x) => x !== id && openIds.has(x))].slice(0, MAX_MOUNTED);
  return next.length === list.length && next.every((x, i) => x === list[i]) ? (list as string[]) : next;
}

/** What the source editor offers the editor area. */
export interface SourceEditorLike {
  getAnchor: () => CursorAnchor | null;
  /** The tab it shows. */
  tabId?: string;
  /** Hands the tab an edit it has not got yet. */
  flushText?: () => boolean;
}

export interface EditorAreaOptions {
  onCursor?: (pos: CursorLineCol) => void;
  onImageFile?: (tab: Tab, file: File) => Promise<string>;
  onImageError?: (message: string) => void;
  /** Only with the desktop shell and a tab with a path (asked again for each image, with the tab as it is then). */
  resolveImageDisplay?: (tab: Tab) => ((src: string) => Promise<string | null>) | undefined;
  focusMode?: boolean;
  typewriter?: boolean;
  /** Focus is not moved while a modal dialog or the find bar is open. */
  mayTakeFocus?: () => boolean;
  /** The tabs as they are now (the state given to the hook is the one of the last render). */
  latestState?: () => TabsState;
  /**
   * The active tab's pane holds its whole document now: after the last chunk
   * of a long document, at once for a short one (not in source mode, where
   * the pane is not what is shown).
   */
  onActiveLoaded?: (tabId: string) => void;
}

export interface EditorAreaApi {
  mounted: string[];
  sourceMode: boolean;
  /** The source editor's start offset, computed when source mode goes on. */
  sourceStartOffset: number;
  activeHandle: () => EditorPaneHandle | null;
  handleOf: (tabId: string) => EditorPaneHandle | null;
  /** The tab's pane reports its latest edit now (nothing without a pane or an edit). */
  takePendingText: (tabId: string) => void;
  remountEditor: (tabId: string) => void;
  focusOnReady: (tabId: string) => void;
  toggleSourceMode: () => void;
  setSourceMode: (on: boolean) => void;
  sourceEditorRef: { current: SourceEditorLike | null };
  paneProps: (tab: Tab) => EditorPaneProps & { key: string };
}

export function useEditorArea(
  state: TabsState,
  dispatch: (a: TabsAction) => void,
  options: EditorAreaOptions = {},
): EditorAreaApi {
  const [mounted, setMounted] = useState<string[]>(() => (state.activeId ? [state.activeId] : []));
  const [remounts, setRemounts] = useState<Record<string, number>>({});
  const [sourceMode, setSourceModeState] = useState(false);
  const [sourceStartOffset, setSourceStartOffset] = useState(0);
  const handles = useRef(new Map<string, EditorPaneHandle>());
  // A pane that went or has no editor is no target.
  const forgetPane = (tabId: string) => {
    handles.current.delete(tabId);
  };
  const ignoreFinal = useRef(new Set<string>());
  const focusSet = useRef(new Set<string>());
  const pendingAnchor = useRef<CursorAnchor | null>(null);
  // Where the cursor of a focused editor was when its pane was rebuilt (a
  // reload from disk): the new pane takes the focus and the line back.
  const keptCursor = useRef(new Map<string, CursorLineCol>());
  const sourceEditorRef = useRef<SourceEditorLike | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;
  const optsRef = useRef(options);
  optsRef.current = options;
  const sourceRef = useRef(sourceMode);
  sourceRef.current = sourceMode;
  const remountsRef = useRef(remounts);
  remountsRef.current = remounts;

  const takePendingText = useCallback((tabId: string) => {
    handles.current.get(tabId)?.flushMarkdown();
    const source = sourceEditorRef.current;
    if (source?.tabId === tabId) source.flushText?.();
  }, []);

  const applyPending = useCallback((tabId: string) => {
    const h = handles.current.get(tabId);
    if (!h || !h.editor || stateRef.current.activeId !== tabId || sourceRef.current) return;
    let focus = false;
    const kept = keptCursor.current.get(tabId);
    if (kept) {
      keptCursor.current.delete(tabId);
      h.setCursorAt(kept);
      focus = true;
    }
    if (pendingAnchor.current) {
      h.setCursorByAnchor(pendingAnchor.current);
      pendingAnchor.current = null;
      focus = true;
    }
    if (focusSet.current.delete(tabId)) focus = true;
    const may = optsRef.current.mayTakeFocus?.() ?? true;
    if (focus && may) {
      try {
        focusEditor(h.editor);
      } catch {
        /* the editor is gone */
      }
    }
  }, []);

  // Mounted list follows the active tab; closed tabs fall out.
  const openIds = useMemo(() => new Set(state.tabs.map((t) => t.id)), [state.tabs]);
  // A tab the source editor stops showing gets a new pane from its text.
  const prevActive = useRef(state.activeId);
  useEffect(() => {
    const prev = prevActive.current;
    prevActive.current = state.activeId;
    if (sourceRef.current && prev && prev !== state.activeId && openIds.has(prev)) remountEditor(prev);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.activeId]);

  useEffect(() => {
    setMounted((list) => {
      const kept = list.filter((x) => openIds.has(x));
      if (!state.activeId) return kept.length === list.length ? list : kept;
      return touchMounted(kept, state.activeId, openIds);
    });
    if (state.activeId) applyPending(state.activeId);
  }, [state.activeId, openIds, applyPending]);

  const remountEditor = useCallback((tabId: string) => {
    const cursor = handles.current.get(tabId)?.focusedCursor() ?? null;
    if (cursor) keptCursor.current.set(tabId, cursor);
    // The pane on its way out is no target any more: a cursor or focus meant
    // for the new pane must not be spent on it.
    forgetPane(tabId);
    ignoreFinal.current.add(tabId);
    setTimeout(() => ignoreFinal.current.delete(tabId), IGNORE_FINAL_MS);
    setRemounts((r) => ({ ...r, [tabId]: (r[tabId] ?? 0) + 1 }));
  }, []);

  const setSourceMode = useCallback(
    (on: boolean) => {
      const active = stateRef.current.activeId;
      if (on === sourceRef.current) return;
      if (!on) {
        // The pane built next takes the tab's text: the last edit reaches it first.
        sourceEditorRef.current?.flushText?.();
        setSourceModeState(false);
        if (active) remountEditor(active);
        return;
      }
      // The last edit reaches the tab before the source editor takes its text.
      if (active) takePendingText(active);
      setSourceModeState(true);
    },
    [remountEditor, takePendingText],
  );

  const toggleSourceMode = useCallback(() => {
    const active = stateRef.current.tabs.find((t) => t.id === stateRef.current.activeId);
    if (!active) return;
    if (!sourceRef.current) {
      const h = handles.current.get(active.id);
      // The last edit reaches the tab before the source editor takes its
      // text; the text just reported is newer than the state seen here.
      const flushed = h?.flushMarkdown() ?? null;
      const anchor = h?.getAnchor() ?? null;
      const now = optsRef.current.latestState?.().tabs.find((t) => t.id === active.id);
      const content = flushed ?? now?.content ?? active.content;
      // The source editor holds the text with "\n" line ends; the offset is one in it.
      setSourceStartOffset(anchor ? anchorToTextOffset(content.replace(/\r\n?/g, '\n'), anchor) : 0);
      setSourceModeState(true);
    } else {
      pendingAnchor.current = sourceEditorRef.current?.getAnchor() ?? null;
      // The pane built next takes the tab's text: the last edit reaches it first.
      sourceEditorRef.current?.flushText?.();
      setSourceModeState(false);
      remountEditor(active.id);
    }
  }, [remountEditor]);

  const paneProps = useCallback(
    (tab: Tab): EditorPaneProps & { key: string } => {
      const generation = remountsRef.current[tab.id] ?? 0;
      // Reports of a pane that was replaced by `remountEditor` are dropped.
      const current = () => (remountsRef.current[tab.id] ?? 0) === generation;
      const o = optsRef.current;
      return {
        key: `${tab.id}:${generation}`,
        tabId: tab.id,
        initialMarkdown: tab.content,
        onMarkdown: (id, md) => {
          if (!current()) return;
          if (sourceRef.current && stateRef.current.activeId === id) return;
          dispatch({ type: 'updateContent', id, content: md });
        },
        onEditPending: (id, pending) => {
          if (!current()) return;
          if (sourceRef.current && stateRef.current.activeId === id) return;
          dispatch({ type: 'editPending', id, pending });
        },
        onEditCounts: (id, delta) => {
          if (!current()) return;
          if (sourceRef.current && stateRef.current.activeId === id) return;
          dispatch({ type: 'editCounts', id, delta });
        },
        onFinalMarkdown: (id, md) => {
          if (ignoreFinal.current.has(id)) {
            ignoreFinal.current.delete(id);
            return;
          }
          if (!current()) return;
          dispatch({ type: 'syncEditorContent', id, content: md });
        },
        onCursor: (pos) => {
          if (stateRef.current.activeId === tab.id) optsRef.current.onCursor?.(pos);
        },
        onReady: (h) => {
          if (h === emptyPaneHandle || !h.editor) {
            if (current()) forgetPane(tab.id);
            return;
          }
          handles.current.set(tab.id, h);
          applyPending(tab.id);
        },
        onLoaded: () => {
          // A pane loading in the background (its tab no longer active) is
          // not what the window shows or searches.
          if (!current() || stateRef.current.activeId !== tab.id || sourceRef.current) return;
          optsRef.current.onActiveLoaded?.(tab.id);
        },
        onImageFile: o.onImageFile ? (file) => optsRef.current.onImageFile!(tab, file) : undefined,
        onImageError: (m) => optsRef.current.onImageError?.(m),
        // Asked with the tab as it is when an image is drawn: a document saved
        // for the first time after its pane was made resolves against its new path.
        resolveImageDisplay: o.resolveImageDisplay
          ? (src) => {
              const now = optsRef.current.latestState?.().tabs.find((t) => t.id === tab.id) ?? tab;
              const resolve = optsRef.current.resolveImageDisplay?.(now);
              return resolve ? resolve(src) : Promise.resolve(null);
            }
          : undefined,
        focusMode: o.focusMode,
        typewriter: o.typewriter,
      };
    },
    [dispatch, applyPending],
  );

  return {
    mounted,
    sourceMode,
    sourceStartOffset,
    activeHandle: () => (stateRef.current.activeId ? handles.current.get(stateRef.current.activeId) ?? null : null),
    handleOf: (id) => handles.current.get(id) ?? null,
    takePendingText,
    remountEditor,
    focusOnReady: (id) => {
      focusSet.current.add(id);
      applyPending(id);
    },
    toggleSourceMode,
    setSourceMode,
    sourceEditorRef,
    paneProps,
  };
}

export interface EditorAreaProps {
  state: TabsState;
  area: EditorAreaApi;
  /** The empty state shown without an active tab. */
  empty?: ReactNode;
  /** The source editor of the active tab, shown in source mode. */
  renderSource?: (tab: Tab, startOffset: number) => ReactNode;
  zoom?: number;
  onContextMenu?: (e: React.MouseEvent) => void;
  /** What floats over the panes after the mode button: the sidebar expand button, the find bar. */
  children?: ReactNode;
}

export function EditorArea({ state, area, empty, renderSource, zoom = 1, onContextMenu, children }: EditorAreaProps) {
  const active = state.tabs.find((t) => t.id === state.activeId) ?? null;
  const style = { '--doc-zoom': String(zoom) } as CSSProperties;
  return (
    <div className="editor-area" style={style} onContextMenu={onContextMenu}>
      {!active ? empty ?? null : null}
      {active && area.sourceMode && renderSource ? (
        <section className="editor-scroll active">{renderSource(active, area.sourceStartOffset)}</section>
      ) : null}
      {state.tabs
        .filter((t) => area.mounted.includes(t.id))
        .map((t) => {
          const isActive = t.id === state.activeId && !area.sourceMode;
          const { key, ...p } = area.paneProps(t);
          return (
            <section
              key={t.id}
              className={`editor-scroll tab-pane${isActive ? ' active' : ''}`}
              style={isActive ? undefined : { display: 'none' }}
              data-tab-id={t.id}
            >
              <EditorPane key={key} {...p} />
            </section>
          );
        })}
      {active && renderSource ? (
        <button
          type="button"
          className="source-toggle"
          title={area.sourceMode ? '切回即时渲染模式' : '切换到源码模式'}
          onClick={area.toggleSourceMode}
        >
          {area.sourceMode ? '即时渲染' : '源码模式'}
        </button>
      ) : null}
      {children}
    </div>
  );
}
