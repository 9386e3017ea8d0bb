// The entries the window's chrome offers beside the menu bar: the tab strip
// and its menu, the sidebar with its tree menu, and the git panel above the
// file tree. Each is made once from the flows it runs, so the components,
// which are memoised, render again only when what they show changes.
import { useMemo, useRef, type ReactNode } from 'react';
import type { DirEntry } from '../bridge/platform';
import type { Documents } from '../editor/documents';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import type { SourceEditorHandle } from '../editor/source/sourceTypes';
import type { Tab, TabsAction, TabsState } from '../editor/tabs';
import { LazySourceEditor } from '../editor/source/LazySourceEditor';
import type { CursorLineCol } from '../editor/wysiwyg/editorSetup';
import { GitSyncPanel, type GitPanelModel } from '../gitsync/GitSyncPanel';
import type { OutlineItem } from '../sidebar/outlineReader';
import type { SidebarMode, SidebarProps } from '../sidebar/Sidebar';
import type { TabBarProps } from './chrome/TabBar';
import { openInNewWindow } from './documentWindows';
import type { UiPreferences } from '../common/preferences';
import type { SearchHitFind } from './searchHitFind';
import type { Store } from '../common/store';
import type { ExportPrint } from './useExportPrint';
import type { WorkspaceOps } from './useWorkspace';
import type { Feature } from '../common/feature';
import type { FindController } from './find/findController';
import type { MenuActions } from './menus';
import { pasteInto } from './pasteFromClipboard';

/** The wait between the tab menu's print making its tab active and printing. */
export const TAB_PRINT_DELAY_MS = 80;

interface EntryDeps {
  tabs: Store<TabsState, TabsAction>;
  area(): EditorAreaApi;
  desktop: boolean;
  showError(text: string): void;
  saveTab(id: string, saveAs: boolean): void;
  exportPrint: ExportPrint;
}

type TabMenuEntries = Pick<
  TabBarProps,
  'onActivate' | 'onExportTab' | 'onPrintTab' | 'onSaveTab' | 'onSaveAsTab' | 'onMove' | 'onOpenInNewWindowTab'
>;

/** The tab strip's actions; the tab menu's export and print first make the
 *  tab the active one and leave source mode, as activating a tab does. */
export function useTabMenuEntries({ tabs, area, desktop, showError, saveTab, exportPrint }: EntryDeps): TabMenuEntries {
  return useMemo(() => {
    const activateTab = (id: string): boolean => {
      if (!tabs.getState().tabs.some((t) => t.id === id)) return false;
      tabs.dispatch({ type: 'activate', id });
      area().setSourceMode(false);
      return true;
    };
    return {
      onActivate: (id) => void activateTab(id),
      onExportTab: (id) => {
        if (activateTab(id)) exportPrint.actions.exportDocument();
      },
      onPrintTab: (id) => {
        if (activateTab(id)) window.setTimeout(exportPrint.actions.print, TAB_PRINT_DELAY_MS);
      },
      onSaveTab: (id) => saveTab(id, false),
      onSaveAsTab: (id) => saveTab(id, true),
      onMove: (id, toIndex) => tabs.dispatch({ type: 'move', id, toIndex }),
      onOpenInNewWindowTab: desktop
        ? (id) => {
            const path = tabs.getState().tabs.find((t) => t.id === id)?.path;
            if (path) void openInNewWindow(path, showError);
          }
        : null,
    };
  }, [tabs, area, exportPrint, saveTab, desktop, showError]);
}

type SidebarEntries = Omit<SidebarProps, 'mode' | 'workspaceRoot' | 'activePath' | 'outline' | 'refreshSignal' | 'desktopMode' | 'gitPanel'>;

/** The menu actions of the sidebar and the workspace folder. */
export type SidebarActions = Pick<MenuActions, 'openFolder' | 'toggleSidebar' | 'showFiles' | 'showOutline'>;

/** The sidebar as a feature of the window: its menu actions and the
 *  callbacks of its entries (changes to disk, revealing and new windows only
 *  in the desktop shell). */
export function useSidebarFeature({
  area, desktop, showError, saveTab, exportPrint, ws, docs, searchHits, setPrefs, setSidebarMode,
}: EntryDeps & {
  ws: WorkspaceOps;
  docs: Documents;
  searchHits: SearchHitFind;
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
  setSidebarMode(mode: SidebarMode): void;
}): Feature<SidebarActions> & { entries: SidebarEntries } {
  const entries = useMemo(
    (): SidebarEntries => ({
      onModeChange: setSidebarMode,
      // In source mode the source editor goes to the heading's line; the
      // hidden WYSIWYG pane is not the one the user sees.
      onJumpHeading: (item: OutlineItem) => {
        const a = area();
        const source = a.sourceMode ? (a.sourceEditorRef.current as SourceEditorHandle | null) : null;
        if (source) source.jumpToLine(item.line);
        else if (!a.sourceMode) a.activeHandle()?.jumpToHeading(item.text);
      },
      onOpenFile: ws.openFromTree,
      onOpenFolder: () => void ws.openFolder(),
      onOpenSearchResult: searchHits.openSearchHit,
      onCollapseSidebar: () => setPrefs((p) => ({ ...p, sidebar: false })),
      onSaveAsEntry: (e: DirEntry) => void ws.openFromTreeThen(e.path, (t) => saveTab(t.id, true)),
      onPrintEntry: (e: DirEntry) => void ws.openFromTreeThen(e.path, () => exportPrint.actions.print()),
      onExportEntry: (e: DirEntry) => void docs.openDocument(e.path).then(() => exportPrint.actions.exportDocument()),
      // Changes to disk, revealing and new windows are the desktop shell's.
      onCreateFileIn: desktop ? ws.createDocumentIn : null,
      onCreateFolderIn: desktop ? ws.createFolderIn : null,
      onRenameEntry: desktop ? ws.renameEntry : null,
      onDeleteEntry: desktop ? ws.deleteEntry : null,
      onMoveEntry: desktop ? (e: DirEntry, target: string) => void ws.moveEntry(e, target) : null,
      onRevealEntry: desktop ? (e: DirEntry) => void ws.revealEntry(e) : null,
      onOpenInNewWindowEntry: desktop ? (e: DirEntry) => void openInNewWindow(e.path, showError) : null,
    }),
    [area, ws, desktop, setPrefs, setSidebarMode, saveTab, exportPrint, docs, searchHits, showError],
  );
  return useMemo(() => {
    const showSidebar = (mode: SidebarMode) => {
      setSidebarMode(mode);
      setPrefs((p) => (p.sidebar ? p : { ...p, sidebar: true }));
    };
    return {
      entries,
      actions: {
        openFolder: entries.onOpenFolder,
        toggleSidebar: () => setPrefs((p) => ({ ...p, sidebar: !p.sidebar })),
        showFiles: () => showSidebar('files'),
        showOutline: () => showSidebar('outline'),
      },
    };
  }, [entries, setPrefs, setSidebarMode]);
}

/** The editing area's own menu actions: find and replace in the active
 *  document, paste from the system clipboard, and the source mode switch. */
export function useEditingFeature(
  area: () => EditorAreaApi,
  find: Pick<FindController, 'openFind'>,
  toggleSourceMode: () => void,
): Feature<Pick<MenuActions, 'find' | 'replace' | 'paste' | 'toggleSourceMode'>> {
  return useMemo(
    () => ({
      actions: {
        find: () => find.openFind(false),
        replace: () => find.openFind(true),
        paste: pasteInto(area),
        toggleSourceMode,
      },
    }),
    [area, find, toggleSourceMode],
  );
}

/** The git panel above the file tree, made anew only when what it shows changes. */
export function useGitPanel(panel: GitPanelModel | null): ReactNode {
  const model = useRef(panel);
  model.current = panel;
  const shown = panel !== null;
  const { isRepo = false, label = '', syncing = false, lastMessage = null, lastIsError = false } = panel ?? {};
  return useMemo(
    () =>
      shown ? (
        <GitSyncPanel
          model={{
            isRepo,
            label,
            syncing,
            lastMessage,
            lastIsError,
            onSyncNow: () => model.current?.onSyncNow(),
            onOpenSettings: () => model.current?.onOpenSettings(),
          }}
        />
      ) : undefined,
    [shown, isRepo, label, syncing, lastMessage, lastIsError],
  );
}

/** The source editor of a tab in source mode: its text and its pending
 *  edits go to the tab, its handle to the editing area. */
export function sourceEditorOf(o: {
  tabs: Store<TabsState, TabsAction>;
  dark: boolean;
  onReady(handle: SourceEditorHandle): void;
  onCursor(pos: CursorLineCol): void;
}): (tab: Tab, startOffset: number) => ReactNode {
  const { tabs, dark, onReady, onCursor } = o;
  return (tab, startOffset) => (
    <LazySourceEditor
      key={`source:${tab.id}`}
      tabId={tab.id}
      initialText={tab.content}
      initialCursorOffset={startOffset}
      dark={dark}
      onChange={(text) => tabs.dispatch({ type: 'updateContent', id: tab.id, content: text })}
      onEditPending={(pending) => tabs.dispatch({ type: 'editPending', id: tab.id, pending })}
      onEditCounts={(delta) => tabs.dispatch({ type: 'editCounts', id: tab.id, delta })}
      onReady={onReady}
      onCursor={onCursor}
    />
  );
}
