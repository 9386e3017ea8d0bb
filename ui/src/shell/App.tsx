// The application controller: one per window. It owns the window's interface
// state (tabs, preferences, dialogs, notice, error), runs the start-up
// sequence, builds the menus, installs the page-wide keyboard handler and lays
// out the window chrome.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { baseName } from '../bridge/paths';
import * as platform from '../bridge/platform';
import {
  activeTab,
  countChars,
  countLines,
  countWords,
  createTab,
  docKeyOf,
  extractOutline,
  isDirty,
  tabsReducer,
  type TabsAction,
  type TabsState,
} from '../editor/tabs';
import {
  createDocuments,
  errorText,
  type ClosePrompt,
  type DocumentsBridge,
  type FileStamp,
  type PendingConversion,
} from '../editor/documents';
import { EncodingDialog, SaveChangesDialog } from '../editor/documentsDialogs';
import { MenuBar } from './chrome/MenuBar';
import { StatusBar } from './chrome/StatusBar';
import { TabBar, type TabView } from './chrome/TabBar';
import { TitleBar } from './chrome/TitleBar';
import {
  AboutDialog,
  ConfirmDialog,
  ErrorDialog,
  InfoDialog,
  PromptDialog,
  QuitDialog,
} from './dialogs';
import { decideClose } from './closeRequest';
import { EmptyState } from './EmptyState';
import { EditorArea, useEditorArea, type EditorAreaApi } from '../editor/pane/editorArea';
import {
  editorCommands,
  focusEditor,
  insertMathBlock,
  insertMermaidBlock,
  redoCommand,
  undoCommand,
  type CursorLineCol,
} from '../editor/wysiwyg/editor';
import { appMenus, UNAVAILABLE_HINT, type EditorCommand, type MenuActions } from './menus';
import { useNotice } from './notice';
import { installedPersistence, type PersistencePort } from './persistencePort';
import { DEFAULT_UI_PREFERENCES, parseStoredPreferences, type UiPreferences } from './preferences';
import { AppServicesContext, type AppServices } from './services';
import { ShortcutSettingsDialog } from './ShortcutSettingsDialog';
import { handleGlobalKey, zoomIn, zoomOut, type ShortcutActionId } from './shortcuts';
import { WELCOME_DOCUMENT, WELCOME_TITLE } from './welcome';
import { shellEvents, shellWindow } from './windowShell';

export const PENDING_EVENT = 'pending-open-files';

export interface PromptSpec {
  title: string;
  label: string;
  initial: string;
  submit: (text: string) => void;
}

export interface ConfirmSpec {
  title: string;
  message: string;
  confirmLabel: string;
  onOk: () => void;
}

export interface AppProps {
  /** Lasting storage; defaults to the installed adapters (none: memory only). */
  persistence?: PersistencePort | null;
  /** The host bridge; defaults to the platform bridge. */
  bridge?: DocumentsBridge & {
    takePendingOpenFiles(): Promise<string[]>;
    registerFileAssociation(): Promise<string>;
  };
}

const defaultBridge = {
  isDesktop: platform.isDesktop,
  readTextFile: platform.readTextFile,
  writeTextFile: platform.writeTextFile,
  statFile: platform.statFile,
  pickMarkdownFile: platform.pickMarkdownFile,
  pickMarkdownSavePath: platform.pickMarkdownSavePath,
  browserPickMarkdown: platform.browserPickMarkdown,
  downloadText: platform.downloadText,
  takePendingOpenFiles: platform.takePendingOpenFiles,
  registerFileAssociation: platform.registerFileAssociation,
};

function initialTabs(): TabsState {
  const welcome = createTab({ title: WELCOME_TITLE, content: WELCOME_DOCUMENT });
  return { tabs: [welcome], activeId: welcome.id };
}

const RECENT_KEEP = 10;

export function App(props: AppProps) {
  const bridge = props.bridge ?? defaultBridge;
  const persistence = props.persistence === undefined ? installedPersistence() : props.persistence;
  const desktop = bridge.isDesktop();

  // Tabs: the ref is the latest state for the asynchronous flows; the React
  // state mirrors it for rendering.
  const tabsRef = useRef<TabsState | null>(null);
  if (tabsRef.current === null) tabsRef.current = initialTabs();
  const [tabsState, setTabsState] = useState<TabsState>(tabsRef.current);
  const dispatch = useCallback((action: TabsAction) => {
    const next = tabsReducer(tabsRef.current!, action);
    if (next === tabsRef.current) return;
    tabsRef.current = next;
    setTabsState(next);
  }, []);

  const [workspaceRoot, setWorkspaceRoot] = useState<string | null>(null);
  const workspaceRef = useRef<string | null>(null);
  workspaceRef.current = workspaceRoot;
  const [sidebarMode] = useState<'outline' | 'files' | 'search'>('outline');
  const [recentPaths, setRecentPaths] = useState<string[]>([]);
  const [cursor, setCursor] = useState<CursorLineCol>({ line: 1, col: 1 });
  const [zoom, setZoom] = useState(1);
  const [prefs, setPrefsState] = useState<UiPreferences>(DEFAULT_UI_PREFERENCES);
  const [prefsLoaded, setPrefsLoaded] = useState(false);
  const [openDialog, setOpenDialog] = useState<null | 'about' | 'shortcuts'>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [notice, showNotice] = useNotice();
  const [closePrompt, setClosePromptState] = useState<ClosePrompt | null>(null);
  const [quitDialogOpen, setQuitDialogOpen] = useState(false);
  const [promptSpec, setPromptSpec] = useState<PromptSpec | null>(null);
  const [confirmSpec, setConfirmSpec] = useState<ConfirmSpec | null>(null);
  const [refreshSignal, setRefreshSignal] = useState(0);
  const [fileAssociationMessage, setFileAssociationMessage] = useState<string | null>(null);
  const fileStats = useRef(new Map<string, FileStamp>());
  const [pendingConversion, setPendingConversionState] = useState<PendingConversion | null>(null);
  const pendingRef = useRef<PendingConversion | null>(null);

  // ---- services offered to every flow ----
  const showError = useCallback((text: string | null) => setErrorMessage(text), []);
  const setPrefs = useCallback((updater: (p: UiPreferences) => UiPreferences) => setPrefsState(updater), []);
  // The editing area: mounted panes, their handles, remounting, source mode.
  const modalRef = useRef(false);
  const area = useEditorArea(tabsState, dispatch, {
    onCursor: setCursor,
    onImageError: (m) => showError(`图片插入失败：${m}`),
    focusMode: prefs.focusMode,
    typewriter: prefs.typewriter,
    mayTakeFocus: () => !modalRef.current,
  });
  const areaRef = useRef<EditorAreaApi>(area);
  areaRef.current = area;
  const remountEditor = useCallback((id: string) => areaRef.current.remountEditor(id), []);
  const sourceMode = area.sourceMode;
  const bumpTreeRefresh = useCallback(() => setRefreshSignal((n) => n + 1), []);

  const rememberRecentFile = useCallback(
    (path: string) => {
      setRecentPaths((list) => [path, ...list.filter((p) => p !== path)].slice(0, RECENT_KEEP));
      persistence?.addRecentFile(path, baseName(path));
    },
    [persistence],
  );

  const deleteDraft = useCallback(
    (key: string) => {
      if (!persistence) return;
      persistence.forgetSnapshot?.(key);
      persistence.deleteDraft(key).catch(() => undefined);
    },
    [persistence],
  );

  const docs = useMemo(
    () =>
      createDocuments({
        bridge,
        tabs: () => tabsRef.current!,
        dispatch,
        workspaceRoot: () => workspaceRef.current,
        showError,
        showNotice,
        bumpTreeRefresh,
        remountEditor,
        flushEditor: (id) => areaRef.current.takePendingText(id),
        rememberRecentFile,
        setFileStat: (id, st) => {
          if (st) fileStats.current.set(id, st);
          else fileStats.current.delete(id);
        },
        fileStat: (id) => fileStats.current.get(id),
        focusOnReady: (id) => areaRef.current.focusOnReady(id),
        leaveSourceMode: () => areaRef.current.setSourceMode(false),
        setPendingConversion: (p) => {
          pendingRef.current = p;
          setPendingConversionState(p);
        },
        pendingConversion: () => pendingRef.current,
        setClosePrompt: (p) => setClosePromptState(p),
        deleteDraft,
      }),
    // The flows are created once per window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  // Per-tab memories go with their tab.
  useEffect(() => {
    const ids = new Set(tabsState.tabs.map((t) => t.id));
    for (const id of [...fileStats.current.keys()]) {
      if (!ids.has(id)) {
        fileStats.current.delete(id);
        docs.forgetTab(id);
      }
    }
  }, [tabsState, docs]);

  const active = activeTab(tabsState);

  // ---- modal-open flag ----
  const modalOpenFlag =
    openDialog !== null ||
    closePrompt !== null ||
    pendingConversion !== null ||
    promptSpec !== null ||
    confirmSpec !== null ||
    quitDialogOpen;
  modalRef.current = modalOpenFlag;

  // ---- preferences: delayed saving once loaded ----
  const prefsSkip = useRef(true);
  useEffect(() => {
    if (!prefsLoaded || !persistence) return;
    if (prefsSkip.current) {
      prefsSkip.current = false;
      return;
    }
    const text = JSON.stringify(prefs);
    const t = window.setTimeout(() => persistence.saveUiPreferences(text), 400);
    return () => window.clearTimeout(t);
  }, [prefs, prefsLoaded, persistence]);

  // ---- start-up sequence ----
  // It runs once per page; the mounted flag stops every later step from
  // applying its result once the controller is gone.
  const mountedRef = useRef(false);
  const startedRef = useRef(false);
  useEffect(() => {
    mountedRef.current = true;
    return () => {
      mountedRef.current = false;
    };
  }, []);
  useEffect(() => {
    if (startedRef.current) return;
    startedRef.current = true;
    const cancelledNow = () => !mountedRef.current;
    (async () => {
      if (persistence) {
        try {
          const text = await persistence.loadUiPreferences();
          if (cancelledNow()) return;
          if (text !== null) {
            prefsSkip.current = false;
            setPrefsState((p) => parseStoredPreferences(p, text) ?? p);
          }
        } catch {
          /* ignored */
        }
      }
      if (cancelledNow()) return;
      setPrefsLoaded(true);
      if (persistence) {
        try {
          const list = await persistence.loadRecentFiles();
          if (!cancelledNow() && list) setRecentPaths(list.map((r) => r.path));
        } catch {
          /* ignored */
        }
        try {
          const last = await persistence.getLastWorkspace();
          if (last) {
            const st = await bridge.statFile(last);
            if (!cancelledNow() && st.exists) setWorkspaceRoot(last);
          }
        } catch {
          /* ignored */
        }
      }
      if (cancelledNow()) return;
      const file = new URLSearchParams(window.location.search).get('file');
      if (file) void docs.openDocument(file);
      const w = shellWindow();
      if (desktop && w?.label === 'main') {
        try {
          const paths = await bridge.takePendingOpenFiles();
          for (const p of paths) {
            if (cancelledNow()) return;
            await docs.openDocument(p);
          }
        } catch {
          /* ignored */
        }
      }
    })();
    // Runs once per page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- files handed over by later starts (window "main" only) ----
  useEffect(() => {
    const w = shellWindow();
    const ev = shellEvents();
    if (!desktop || !w || !ev || w.label !== 'main') return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    ev.listen(PENDING_EVENT, () => {
      void (async () => {
        try {
          const paths = await bridge.takePendingOpenFiles();
          for (const p of paths) await docs.openDocument(p);
        } catch {
          /* ignored */
        }
      })();
    })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      unlisten?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- window close request ----
  const destroyWindow = useCallback(() => {
    shellWindow()
      ?.destroy()
      .catch(() => undefined);
  }, []);

  const quitOpenRef = useRef(false);
  quitOpenRef.current = quitDialogOpen;
  const onCloseRequested = useCallback(async () => {
    if (quitOpenRef.current) return;
    // What was typed last is part of the drafts and of the question.
    const decision = await decideClose(
      docs.takeAllPendingText().tabs,
      persistence ? (e) => persistence.saveDraft(e) : null,
      Date.now(),
    );
    if (decision.kind === 'keep') showError(decision.message);
    else if (decision.kind === 'ask') setQuitDialogOpen(true);
    else destroyWindow();
  }, [persistence, showError, destroyWindow, docs]);

  useEffect(() => {
    const w = shellWindow();
    if (!desktop || !w) return;
    return w.onCloseRequested(() => void onCloseRequested());
  }, [desktop, onCloseRequested]);

  const quitTitles = tabsState.tabs.filter((t) => t.path && isDirty(t)).map((t) => t.title);

  const saveAndQuit = async () => {
    for (const id of tabsRef.current!.tabs.map((t) => t.id)) {
      const t = docs.takePendingText(id);
      if (!t || !t.path || !isDirty(t)) continue;
      const ok = await docs.saveDocument(t, false);
      if (!ok) {
        setQuitDialogOpen(false);
        return;
      }
    }
    destroyWindow();
  };

  const discardAndQuit = () => {
    for (const t of docs.takeAllPendingText().tabs) if (t.path && isDirty(t)) deleteDraft(docKeyOf(t));
    destroyWindow();
  };

  // ---- actions of menus and shortcuts ----
  // The editor reports its text shortly after the last keystroke; every flow
  // takes what was typed since (`docs.takePendingText`) before it decides.
  const saveTab = (id: string, saveAs: boolean) => {
    const t = docs.takePendingText(id);
    if (t) void docs.saveDocument(t, saveAs);
  };
  const saveActive = (saveAs: boolean) => {
    const id = tabsRef.current!.activeId;
    if (id) saveTab(id, saveAs);
  };
  const runEditorCommand = (cmd: EditorCommand, payload?: unknown) => {
    const editor = areaRef.current.activeHandle()?.editor;
    if (!editor) return;
    if (cmd === 'undo') undoCommand(editor);
    else if (cmd === 'redo') redoCommand(editor);
    else if (cmd === 'heading') editorCommands.heading(editor, payload as number);
    else if (cmd === 'insertTable') editorCommands.insertTable(editor, 3, 3);
    else if (cmd === 'insertMathBlock') insertMathBlock(editor);
    else if (cmd === 'insertMermaidBlock') insertMermaidBlock(editor);
    else editorCommands[cmd](editor);
    try {
      focusEditor(editor);
    } catch {
      /* the editor went away */
    }
  };
  const closeActive = () => {
    const t = activeTab(tabsRef.current!);
    if (t) docs.closeTab(t.id);
  };
  const doZoomIn = () => setZoom(zoomIn);
  const doZoomOut = () => setZoom(zoomOut);

  const fileAssociation = async () => {
    try {
      const msg = await bridge.registerFileAssociation();
      setFileAssociationMessage(msg);
    } catch (e) {
      showError(errorText(e));
    }
  };

  const menuActions: MenuActions = {
    newDocument: docs.newDocument,
    openFile: () => void docs.openFileDialog(),
    openRecent: (p) => void docs.openDocument(p),
    save: () => saveActive(false),
    saveAs: () => saveActive(true),
    closeTab: closeActive,
    zoomIn: doZoomIn,
    zoomOut: doZoomOut,
    zoomReset: () => setZoom(1),
    cut: () => document.execCommand('cut'),
    copy: () => document.execCommand('copy'),
    selectAll: () => document.execCommand('selectAll'),
    shortcuts: () => setOpenDialog('shortcuts'),
    about: () => setOpenDialog('about'),
    fileAssociation: () => void fileAssociation(),
    editorCommand: runEditorCommand,
  };

  const menus = appMenus(
    {
      hasTab: !!active,
      activeHasPath: !!active?.path,
      sourceMode,
      desktop,
      recentPaths,
      sidebar: prefs.sidebar,
      sidebarMode,
      autosave: prefs.autosave,
      autosaveSeconds: prefs.autosaveSeconds,
      focusMode: prefs.focusMode,
      typewriter: prefs.typewriter,
      docTheme: prefs.docTheme,
      themes: [],
    },
    menuActions,
  );

  const shortcutActions: Partial<Record<ShortcutActionId, () => void>> = {
    new: docs.newDocument,
    open: () => void docs.openFileDialog(),
    save: () => saveActive(false),
    saveAs: () => saveActive(true),
    closeTab: closeActive,
    zoomIn: doZoomIn,
    zoomOut: doZoomOut,
    table: () => runEditorCommand('insertTable'),
    blockquote: () => runEditorCommand('blockquote'),
    codeBlock: () => runEditorCommand('codeBlock'),
    paragraph: () => runEditorCommand('paragraph'),
    heading1: () => runEditorCommand('heading', 1),
    heading2: () => runEditorCommand('heading', 2),
    heading3: () => runEditorCommand('heading', 3),
    heading4: () => runEditorCommand('heading', 4),
    heading5: () => runEditorCommand('heading', 5),
    heading6: () => runEditorCommand('heading', 6),
  };
  const keyCtx = useRef({ actions: shortcutActions, hasActiveTab: !!active, overrides: prefs.shortcuts });
  keyCtx.current = { actions: shortcutActions, hasActiveTab: !!active, overrides: prefs.shortcuts };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      handleGlobalKey(e, {
        modalOpen: modalRef.current,
        findOpen: false,
        hasActiveTab: keyCtx.current.hasActiveTab,
        overrides: keyCtx.current.overrides ?? {},
        actions: keyCtx.current.actions,
      });
    };
    // Only text fields keep the web view's own context menu.
    const onContext = (e: MouseEvent) => {
      const t = e.target as HTMLElement | null;
      const field = t?.closest?.('input, textarea');
      if (!field) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('contextmenu', onContext);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('contextmenu', onContext);
    };
  }, []);

  // ---- derived view data ----
  const counts = useMemo(() => {
    if (!active) return { words: 0, chars: 0, lines: 0 };
    return { words: countWords(active.content), chars: countChars(active.content), lines: countLines(active.content) };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active?.id, active?.content]);

  // The outline may trail the typing and catches up when the page is idle.
  const outlineText = useDeferredValue(active?.content ?? '');
  const outline = useMemo(() => (active ? extractOutline(outlineText) : []), [active?.id, outlineText]);

  const tabViews: TabView[] = tabsState.tabs.map((t) => ({ id: t.id, path: t.path, title: t.title, dirty: isDirty(t) }));

  const closeTitles = closePrompt ? docs.dirtyAmong(closePrompt.ids).map((t) => t.title) : [];

  const services: AppServices = {
    showNotice,
    showError,
    setPrefs,
    remountEditor,
    bumpTreeRefresh,
    modalOpenFlag,
    prefs,
    workspaceRoot,
    refreshSignal,
    outline,
    setWorkspaceRoot,
    documents: docs,
    takePendingText: docs.takePendingText,
    takeAllPendingText: docs.takeAllPendingText,
    fileStats: fileStats.current,
    setPromptSpec,
    setConfirmSpec,
    destroyWindow,
  };

  return (
    <AppServicesContext.Provider value={services}>
      <div className="app" data-desktop={desktop ? 'true' : 'false'}>
        <TitleBar docTitle={active ? active.title : 'vantorel'} dirty={!!active && isDirty(active)} desktop={desktop} />
        <MenuBar menus={menus} />
        <div className="main">
          <div className="content-col">
            <TabBar
              tabs={tabViews}
              activeId={tabsState.activeId}
              onActivate={(id) => {
                dispatch({ type: 'activate', id });
                area.setSourceMode(false);
              }}
              onClose={(id) => docs.closeTab(id)}
              onCloseOthers={(id) => docs.closeOthers(id)}
              onCloseRight={(id) => docs.closeRight(id)}
              onNew={docs.newDocument}
              onMove={(id, toIndex) => dispatch({ type: 'move', id, toIndex })}
              onSaveTab={(id) => saveTab(id, false)}
              onSaveAsTab={(id) => saveTab(id, true)}
              unavailableHint={UNAVAILABLE_HINT}
            />
            <EditorArea
              state={tabsState}
              area={area}
              zoom={zoom}
              empty={<EmptyState onNew={docs.newDocument} onOpen={() => void docs.openFileDialog()} />}
            />
          </div>
        </div>
        <StatusBar
          words={counts.words}
          chars={counts.chars}
          lines={counts.lines}
          cursor={cursor}
          encoding={active?.encoding ?? 'UTF-8'}
          lineEnding={active?.lineEnding ?? 'LF'}
          dirty={!!active && isDirty(active)}
          sourceMode={sourceMode}
          desktopMode={desktop}
          zoom={zoom}
          pendingImages={0}
        />
        {notice && (
          <div className="app-notice" role="status">
            {notice}
          </div>
        )}
        {quitDialogOpen && (
          <QuitDialog
            titles={quitTitles}
            onCancel={() => setQuitDialogOpen(false)}
            onDiscardAndQuit={discardAndQuit}
            onSaveAndQuit={() => void saveAndQuit()}
          />
        )}
        {promptSpec && (
          <PromptDialog
            title={promptSpec.title}
            label={promptSpec.label}
            initial={promptSpec.initial}
            onSubmit={promptSpec.submit}
            onCancel={() => setPromptSpec(null)}
          />
        )}
        {confirmSpec && (
          <ConfirmDialog
            title={confirmSpec.title}
            message={confirmSpec.message}
            confirmLabel={confirmSpec.confirmLabel}
            onConfirm={confirmSpec.onOk}
            onCancel={() => setConfirmSpec(null)}
          />
        )}
        {closePrompt && (
          <SaveChangesDialog
            titles={closeTitles}
            onCancel={() => setClosePromptState(null)}
            onDiscard={() => docs.discardAndClose(closePrompt)}
            onSave={() => void docs.saveAndClose(closePrompt)}
          />
        )}
        {openDialog === 'about' && <AboutDialog onClose={() => setOpenDialog(null)} />}
        {openDialog === 'shortcuts' && (
          <ShortcutSettingsDialog
            overrides={prefs.shortcuts ?? {}}
            onChange={(next) => setPrefs((p) => ({ ...p, shortcuts: next }))}
            onClose={() => setOpenDialog(null)}
          />
        )}
        {fileAssociationMessage !== null && (
          <InfoDialog title="文件关联" message={fileAssociationMessage} onClose={() => setFileAssociationMessage(null)} />
        )}
        {errorMessage !== null && <ErrorDialog message={errorMessage} onClose={() => showError(null)} />}
        {pendingConversion && (
          <EncodingDialog
            pending={pendingConversion}
            onCancel={docs.cancelEncodingSave}
            onConfirm={() => void docs.confirmEncodingSave()}
          />
        )}
      </div>
    </AppServicesContext.Provider>
  );
}
