// The application controller: one per window. It holds the window's stores
// (tabs, dialogs, workspace folder, cursor), composes the hooks that run the
// start-up sequence, the close request, the hand-over of files and the
// document flows, builds the one action map behind the menus and the
// shortcuts, and lays out the window chrome. It renders when the tab list,
// the active tab, the preferences or a blocking dialog change; typing and
// cursor moves reach only the components that show them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { appearanceFeature } from '../appearance/appearanceActions';
import { DOCUMENT_THEMES, isDarkPaper } from '../appearance/themes';
import { useAppearance } from '../appearance/useAppearance';
import { appearanceDialogProps } from './appearanceDialogProps';
import * as platform from '../bridge/platform';
import type { ConfirmSpec, PromptSpec } from '../dialogs/specs';
import type { DocumentsBridge } from '../editor/documents';
import { EditorArea, useEditorArea } from '../editor/pane/editorArea';
import { activeTab } from '../editor/tabs';
import { shortcutActionsOf } from './actions';
import { MenuBar } from './chrome/MenuBar';
import { SidebarExpandButton } from './chrome/SidebarExpandButton';
import { EmptyState } from './EmptyState';
import { LiveStatusBar, LiveTabBar, LiveTitleBar } from './LiveChrome';
import { appMenus, windowMenuState, type MenuActions } from './menus';
import { ModalLayer } from './ModalLayer';
import { createWindowStores, defaultBridge, tabsShape } from './windowStores';
import { sourceEditorOf, useEditingFeature, useGitPanel, useSidebarFeature, useTabMenuEntries } from './windowEntries';
import { createSearchHitFind } from './searchHitFind';
import { useFeatureDialogs } from './useFeatureDialogs';
import { composeFeatures } from './composition';
import type { FindController } from './find/findController';
import { useGitSync } from '../gitsync/useGitSync';
import { resolveImageForDisplay } from '../images/resolve';
import { storeImageFile } from '../images/store';
import { useDocumentUpload } from '../images/useDocumentUpload';
import { useImageFlows } from '../images/useImageFlows';
import { useEditorContextMenu } from './useEditorContextMenu';
import { windowId } from './useDrafts';
import { closeModal, modalOpenFlag, openModal } from './modals';
import { useNotice } from './notice';
import { installedPersistence, type PersistencePort } from '../common/persistencePort';
import { countRender } from '../common/renderProbe';
import { AppServicesContext, type AppServices } from './services';
import { shallowEqual, useStoreSelector } from '../common/store';
import { useAppActions } from './useAppActions';
import { useAutosave } from './useAutosave';
import { rekeyDrafts, useDrafts, useDraftKeeper } from './useDrafts';
import { useLastWorkspace } from './useLastWorkspace';
import { useOutsideChanges } from './useOutsideChanges';
import { openInNewWindow } from './documentWindows';
import { createOwnWrites } from './ownWrites';
import { useCloseRequest } from './useCloseRequest';
import { useDocumentFlows } from './useDocumentFlows';
import { useExportPrint } from './useExportPrint';
import { useEditorDialogs } from './useEditorDialogs';
import { useGlobalKeys } from './useGlobalKeys';
import { WindowFindBar } from './find/WindowFindBar';
import { useFind } from './find/useFind';
import type { SourceEditorHandle } from '../editor/source/sourceTypes';
import { usePendingOpenFiles } from './usePendingOpenFiles';
import { usePreferences } from './usePreferences';
import { useRecentFiles } from './useRecentFiles';
import { useStartup } from './useStartup';
import { useTextCounts } from './useTextCounts';
import { LiveSidebar } from '../sidebar/LiveSidebar';
import type { SidebarMode } from '../sidebar/Sidebar';
import { useWorkspace } from './useWorkspace';

export { PENDING_EVENT } from './usePendingOpenFiles';

export interface AppProps {
  /** Lasting storage; defaults to the installed adapters (none: memory only). */
  persistence?: PersistencePort | null;
  /** The host bridge; defaults to the platform bridge. */
  bridge?: DocumentsBridge & {
    takePendingOpenFiles(): Promise<string[]>;
    registerFileAssociation(): Promise<string>;
  };
}

export function App(props: AppProps) {
  countRender('App');
  const bridge = props.bridge ?? defaultBridge;
  const persistence = props.persistence === undefined ? installedPersistence() : props.persistence;
  const desktop = bridge.isDesktop();

  const [{ tabs, modals, workspace, cursor }] = useState(createWindowStores);
  const shape = useStoreSelector(tabs, tabsShape, shallowEqual);
  const workspaceRoot = useStoreSelector(workspace, (w) => w);
  const modalOpen = useStoreSelector(modals, modalOpenFlag);
  const { prefs, setPrefs, loadStored: loadPreferences, store: prefsStore } = usePreferences(persistence);
  const { recentPaths, rememberRecentFile, loadStored: loadRecentFiles, retargetRecent, forgetRecent } =
    useRecentFiles(persistence);
  const [sidebarMode, setSidebarMode] = useState<SidebarMode>('outline');
  const [zoom, setZoom] = useState(1);
  const [notice, showNotice] = useNotice();
  const [refreshSignal, setRefreshSignal] = useState(0);
  const { counts, pendingImages } = useTextCounts(tabs);
  const tabIds = useMemo(() => (shape.order === '' ? [] : shape.order.split('\n')), [shape.order]);
  const looks = useAppearance(tabIds, shape.activeId, prefs.docTheme, prefs.customCss);
  // The page's own writes go through one place that serialises them per file
  // and remembers what it wrote (the watch for outside changes reads it).
  const [writes] = useState(() => createOwnWrites(bridge));
  const [docsBridge] = useState(() => ({
    ...bridge,
    writeTextFile: writes.writeTextFile,
    writeTextFileIfUnchanged: writes.writeTextFileIfUnchanged,
  }));
  const keeper = useDraftKeeper(persistence, showNotice);

  // ---- services offered to every flow ----
  const showError = useCallback(
    (text: string | null) => modals.dispatch(text === null ? closeModal('error') : openModal('error', text)),
    [modals],
  );
  const bumpTreeRefresh = useCallback(() => setRefreshSignal((n) => n + 1), []);
  const setPromptSpec = useCallback((spec: PromptSpec | null) => modals.dispatch(spec ? openModal('prompt', spec) : closeModal('prompt')), [modals]);
  const setConfirmSpec = useCallback((spec: ConfirmSpec | null) => modals.dispatch(spec ? openModal('confirm', spec) : closeModal('confirm')), [modals]);
  const modalOpenNow = useCallback(() => modalOpenFlag(modals.getState()), [modals]);
  // The window's find controller, for the flows made before it.
  const findRef = useRef<FindController | null>(null);
  const git = useGitSync({ desktop, folder: workspaceRoot, windowId, bumpTreeRefresh });

  // The editing area: mounted panes, their handles, remounting, source mode.
  const area = useEditorArea(tabs.getState(), tabs.dispatch, {
    onCursor: cursor.dispatch,
    onImageError: (m) => showError(`图片插入失败：${m}`),
    onImageFile: (tab, file) =>
      storeImageFile(tab.path, file, {
        desktop,
        saveBytesToAssets: platform.saveBytesToAssets,
        now: Date.now,
        afterStore: (docPath, src) => imageFlows.autoUpload(tab.id, docPath, src),
      }),
    resolveImageDisplay: (tab) =>
      desktop && tab.path ? (src) => resolveImageForDisplay(tab.path!, src) : undefined,
    focusMode: prefs.focusMode,
    typewriter: prefs.typewriter,
    // A newly ready editor takes the focus only while no blocking dialog
    // and no find bar is open.
    mayTakeFocus: () => !modalOpenNow() && !findRef.current?.store.getState().open,
    latestState: tabs.getState,
    // A find bar opened before the active pane held its whole document (no
    // editor yet, or a long document still taking its chunks) searched less
    // than there is: it searches again now.
    onActiveLoaded: () => findRef.current?.targetLoaded(),
  });
  // The area's interface is made anew on each render; flows created once
  // reach the latest one through this.
  const areaRef = useRef(area);
  areaRef.current = area;
  const remountEditor = useCallback((id: string) => areaRef.current.remountEditor(id), []);
  const activeEditor = useCallback(() => areaRef.current.activeHandle()?.editor ?? null, []);
  const openS3Settings = useCallback(() => modals.dispatch(openModal('s3Settings', true)), [modals]);
  const imageFlows = useImageFlows({
    desktop, tabs, openS3Settings, showNotice, showError, setPrefs, area: () => areaRef.current, s3: () => prefsStore.getState().s3,
  });

  const { docs, fileStats, conflictMarks } = useDocumentFlows({
    bridge: docsBridge,
    tabs,
    modals,
    workspace,
    area: () => areaRef.current,
    showError,
    showNotice,
    bumpTreeRefresh,
    rememberRecentFile,
    // A save ends only the drafts this window wrote: a draft of another run
    // or window holds text the save never saw.
    deleteDraft: (key) => keeper?.dropIfWritten(key),
  });
  const drafts = useDrafts({
    persistence,
    tabs,
    modals,
    docs,
    readTextFile: bridge.readTextFile,
    statFile: bridge.statFile,
    fileStats,
    remountEditor,
    focusOnReady: (id) => areaRef.current.focusOnReady(id),
    keeper,
  });
  const quit = useCloseRequest({
    desktop,
    persistence,
    docs,
    writeDraft: drafts.writeDraft,
    discardTabDraft: drafts.discardTabDraft,
    leaveRegistry: drafts.leaveRegistry,
    tabs,
    modals,
    showError,
  });
  const watch = useOutsideChanges({
    tabs,
    modals,
    docs,
    statFile: bridge.statFile,
    fileStats,
    writes,
    conflictMarks,
    keeper,
    showNotice,
  });
  useAutosave(prefs, { docs, statFile: bridge.statFile, fileStats, writes, conflictTabs: watch.conflictQueue });
  useLastWorkspace(persistence, workspace);
  useStartup({
    desktop,
    persistence,
    statFile: bridge.statFile,
    takePendingOpenFiles: bridge.takePendingOpenFiles,
    loadPreferences,
    loadRecentFiles,
    offerDrafts: drafts.offerStoredDrafts,
    setWorkspaceRoot: workspace.dispatch,
    openDocument: docs.openDocument,
  });
  usePendingOpenFiles(desktop, bridge.takePendingOpenFiles, docs.openDocument);

  // ---- the one action map of the menus and the shortcuts ----
  const documents = useAppActions({
    docs,
    tabs,
    modals,
    activeEditor,
    registerFileAssociation: bridge.registerFileAssociation,
    showError,
    setZoom,
    openInNewWindow: (path) => {
      if (desktop) void openInNewWindow(path, showError);
    },
    toggleAutosave: () => setPrefs((p) => ({ ...p, autosave: !p.autosave })),
  });
  const getArea = useCallback(() => areaRef.current, []);
  const exportPrint = useExportPrint({
    docs,
    tabs,
    modals,
    area: getArea,
    themeOf: looks.themeOf,
    writeTextFile: docsBridge.writeTextFile,
    showNotice,
    showError,
  });
  const editorDialogs = useEditorDialogs(modals, activeEditor, { handleOf: (id) => getArea().handleOf(id), showNotice, showError });
  const uploads = useDocumentUpload({
    desktop,
    s3: () => prefsStore.getState().s3,
    active: () => {
      const t = activeTab(tabs.getState());
      return t ? { path: t.path, editor: activeEditor() } : null;
    },
    sourceMode: () => areaRef.current.sourceMode,
    openS3Settings,
    showNotice,
  });
  // ---- the workspace folder and the sidebar ----
  const ws = useWorkspace({
    persistence,
    tabs,
    workspace,
    docs,
    area: () => areaRef.current,
    setPromptSpec,
    setConfirmSpec,
    showError,
    showNotice,
    bumpTreeRefresh,
    setPrefs,
    setSidebarMode,
    retargetRecent,
    forgetRecent,
    dropOwnDraft: (key) => keeper?.dropIfWritten(key),
    keepDraft: drafts.keepDraft,
    rekeyDrafts,
  });
  // ---- find and replace: one state for the window ----
  const [find, findOpen] = useFind(
    {
      activeHandle: () => areaRef.current.activeHandle(),
      sourceTarget: () => areaRef.current.sourceEditorRef.current as SourceEditorHandle | null,
      sourceMode: () => areaRef.current.sourceMode,
      notice: showNotice,
    },
    shape.activeId,
    area.sourceMode,
  );
  findRef.current = find;
  // A workspace search hit opens the find bar with its query once its tab is active.
  const [searchHits] = useState(() =>
    createSearchHitFind({
      tabs,
      openDocument: (path) => docs.openDocument(path),
      openFind: (withReplace, preset) => findRef.current?.openFind(withReplace, preset),
    }),
  );
  useEffect(() => () => searchHits.dispose(), [searchHits]);

  const { saveTab } = documents;
  const tabActions = useTabMenuEntries({ tabs, area: getArea, desktop, showError, saveTab, exportPrint });
  const sidebar = useSidebarFeature({
    tabs, area: getArea, desktop, showError, saveTab, exportPrint, ws, docs, searchHits, setPrefs, setSidebarMode,
  });
  const gitPanel = useGitPanel(git.panel);

  const editing = useEditingFeature(getArea, find, area.toggleSourceMode);
  const appearance = useMemo(() => appearanceFeature(setPrefs, () => modals.dispatch(openModal('appearance', true))), [setPrefs, modals]);

  // ---- the features put together: one action map, one set of dialogs ----
  const { actions: gitActions, dialogs: gitDialogs } = git;
  const { actions: windowActions, dialogs: featureDialogs, drawers } = useMemo(
    () => composeFeatures([documents, appearance, exportPrint, editorDialogs, imageFlows, uploads, sidebar, editing, { actions: gitActions, dialogs: gitDialogs }]),
    [documents, appearance, exportPrint, editorDialogs, imageFlows, uploads, sidebar, editing, gitActions, gitDialogs],
  );
  const menuActions: MenuActions = windowActions;
  useFeatureDialogs(modals, featureDialogs);
  const shortcutActions = useMemo(() => shortcutActionsOf(menuActions), [menuActions]);
  const contextMenu = useEditorContextMenu({ area: getArea, tabs, modals, actions: menuActions, uploadImage: imageFlows.uploadImage });
  useGlobalKeys(shortcutActions, shape.activeId !== null, prefs.shortcuts ?? {}, modalOpenNow, {
    open: findOpen,
    close: find.closeFind,
  });

  const menus = appMenus(
    windowMenuState(prefs, {
      hasTab: shape.activeId !== null, activeHasPath: shape.activeHasPath, sourceMode: area.sourceMode, desktop,
      recentPaths, sidebarMode, themes: DOCUMENT_THEMES,
    }),
    menuActions,
  );

  const services: AppServices = {
    showNotice,
    showError,
    setPrefs,
    remountEditor,
    bumpTreeRefresh,
    modalOpenFlag: modalOpen,
    prefs,
    workspaceRoot,
    refreshSignal,
    tabs,
    setWorkspaceRoot: workspace.dispatch,
    documents: docs,
    takePendingText: docs.takePendingText,
    takeAllPendingText: docs.takeAllPendingText,
    fileStats,
    setPromptSpec,
    setConfirmSpec,
    destroyWindow: quit.destroyWindow,
    retargetOpenTabs: ws.retargetOpenTabs,
  };

  return (
    <AppServicesContext.Provider value={services}>
      <div className="app" data-desktop={desktop ? 'true' : 'false'}>
        <LiveTitleBar tabs={tabs} desktop={desktop} />
        <MenuBar menus={menus} />
        <div className="main">
          {prefs.sidebar && (
            <div className="sidebar-box" style={{ width: prefs.sidebarWidth }}>
              <LiveSidebar
                tabs={tabs}
                mode={sidebarMode}
                workspaceRoot={workspaceRoot}
                refreshSignal={refreshSignal}
                desktopMode={desktop}
                gitPanel={gitPanel}
                {...sidebar.entries}
              />
            </div>
          )}
          <div className="content-col">
            <LiveTabBar
              tabs={tabs}
              onClose={docs.closeTab}
              onCloseOthers={docs.closeOthers}
              onCloseRight={docs.closeRight}
              onNew={docs.newDocument}
              {...tabActions}
            />
            <EditorArea
              state={tabs.getState()}
              area={area}
              zoom={zoom}
              onContextMenu={contextMenu.onContextMenu}
              renderSource={sourceEditorOf({
                tabs,
                dark: isDarkPaper(looks.effectiveTheme),
                onReady: (h) => (areaRef.current.sourceEditorRef.current = h),
                onCursor: cursor.dispatch,
              })}
              empty={<EmptyState onNew={docs.newDocument} onOpen={menuActions.openFile} />}
            >
              {!prefs.sidebar && <SidebarExpandButton onClick={menuActions.toggleSidebar} />}
              {findOpen && shape.activeId !== null && <WindowFindBar find={find} />}
            </EditorArea>
          </div>
        </div>
        <LiveStatusBar
          tabs={tabs}
          counts={counts}
          cursor={cursor}
          sourceMode={area.sourceMode}
          desktopMode={desktop}
          zoom={zoom}
          pendingImages={pendingImages}
          onUploadImages={uploads.actions.uploadImages}
        />
        <ModalLayer
          modals={modals}
          tabs={tabs}
          docs={docs}
          quit={quit}
          drafts={drafts}
          watch={watch}
          shortcutOverrides={prefs.shortcuts}
          setPrefs={setPrefs}
          appearance={appearanceDialogProps(prefs, setPrefs, looks, shape.activeId !== null)}
          drawers={drawers}
          registered={featureDialogs}
          slots={{
            notice: notice && (
              <div className="app-notice" role="status">
                {notice}
              </div>
            ),
            editorContextMenu: contextMenu.menu,
          }}
        />
      </div>
    </AppServicesContext.Provider>
  );
}
