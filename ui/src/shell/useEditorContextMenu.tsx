// The editor's context menu as the controller runs it: opening it from the
// editing area's context-menu event (on an image it selects the image), the
// menu itself, and what each entry does. Its state lives in a store of its
// own, so opening and closing it renders the menu and nothing else.
import { useMemo, useState, type MouseEvent, type ReactElement } from 'react';
import { viewOf } from '../editor/editorActions';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import type { SourceEditorHandle } from '../editor/source/sourceTypes';
import type { TabsAction, TabsState } from '../editor/tabs';
import { PopupMenu } from '../common/PopupMenu';
import {
  EDITOR_MENU_WIDTH,
  editorMenuEntries,
  editorMenuHeight,
  type EditorMenuAction,
  type EditorMenuState,
} from './editorContextMenu';
import type { MenuActions } from './menus';
import { openModal, type ModalsAction, type ModalsState } from './modals';
import { createValueStore, useStoreSelector, type Store, type ValueStore } from '../common/store';

export interface EditorContextMenuDeps {
  area(): EditorAreaApi;
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  /** The window's actions: editor commands, the link dialog, paste and the mode switch. */
  actions: Pick<MenuActions, 'editorCommand' | 'link' | 'paste' | 'toggleSourceMode'>;
  uploadImage(src: string): void;
}

type Shown = { menu: EditorMenuState; sourceMode: boolean } | null;

/** Whether the WYSIWYG editor's selection is not empty (false when that cannot be told). */
function wysiwygHasSelection(area: EditorAreaApi): boolean {
  try {
    const editor = area.activeHandle()?.editor;
    return !!editor && !viewOf(editor).state.selection.empty;
  } catch {
    return false;
  }
}

/** The menu state for a context-menu event, or null when the event is not the editor's. */
export function openEditorMenu(e: { target: EventTarget | null; clientX: number; clientY: number }, area: EditorAreaApi, activeId: string | null): EditorMenuState | null {
  const target = e.target instanceof Element ? e.target : null;
  if (!target || !activeId) return null;
  const source = area.sourceMode;
  if (!target.closest(source ? '.source-cm' : '.ProseMirror')) return null;
  const menu: EditorMenuState = { x: e.clientX, y: e.clientY, hasSelection: false, imageSrc: null, imageEl: null, tabId: null };
  if (source) {
    try {
      menu.hasSelection = !!(area.sourceEditorRef.current as SourceEditorHandle | null)?.hasSelection();
    } catch {
      menu.hasSelection = false;
    }
    return menu;
  }
  menu.hasSelection = wysiwygHasSelection(area);
  const img = target.closest('img');
  const handle = area.activeHandle();
  if (img && handle) {
    const src = handle.imageSrcForElement(img);
    if (src) {
      menu.imageSrc = src;
      menu.imageEl = img;
      menu.tabId = activeId;
      if (handle.selectImageForElement(img)) menu.hasSelection = true;
    }
  }
  return menu;
}

function runMenuAction(action: EditorMenuAction, menu: EditorMenuState, d: EditorContextMenuDeps): void {
  const image = menu.imageSrc !== null && menu.imageEl && menu.tabId ? { el: menu.imageEl, tabId: menu.tabId } : null;
  switch (action) {
    case 'cut':
    case 'copy':
    case 'selectAll':
      document.execCommand(action);
      return;
    case 'paste':
      d.actions.paste?.();
      return;
    case 'bold':
    case 'italic':
    case 'strikethrough':
    case 'inlineCode':
      d.actions.editorCommand?.(action);
      return;
    case 'link': {
      if (!image) {
        d.actions.link?.();
        return;
      }
      const info = d.area().handleOf(image.tabId)?.imageInfoForElement(image.el) ?? null;
      d.modals.dispatch(openModal('imageLink', { ...image, src: info?.src ?? '', href: info?.linkHref ?? '' }));
      return;
    }
    case 'imageSize': {
      if (!image) return;
      const info = d.area().handleOf(image.tabId)?.imageInfoForElement(image.el) ?? null;
      d.modals.dispatch(openModal('imageSize', { ...image, width: info?.width ?? null }));
      return;
    }
    case 'toggleSource':
      d.actions.toggleSourceMode?.();
      return;
    case 'uploadS3':
      if (menu.imageSrc !== null) d.uploadImage(menu.imageSrc);
      return;
  }
}

function EditorContextMenu({ shown, tabs, deps }: { shown: ValueStore<Shown>; tabs: Store<TabsState, TabsAction>; deps: () => EditorContextMenuDeps }) {
  const current = useStoreSelector(shown, (s) => s);
  const hasTab = useStoreSelector(tabs, (s) => s.activeId !== null);
  if (!current || !hasTab) return null;
  const { menu, sourceMode } = current;
  const close = () => shown.dispatch(null);
  return (
    <PopupMenu
      x={menu.x}
      y={menu.y}
      width={EDITOR_MENU_WIDTH}
      height={editorMenuHeight(menu, sourceMode)}
      className="tree-context-menu editor-context-menu"
      items={editorMenuEntries(menu, sourceMode).map((entry) =>
        entry.divider ? entry : { label: entry.label, disabled: entry.disabled, run: () => runMenuAction(entry.action, menu, deps()) },
      )}
      onClose={close}
    />
  );
}

export function useEditorContextMenu(deps: EditorContextMenuDeps): {
  onContextMenu: (e: MouseEvent) => void;
  menu: ReactElement;
} {
  const [shown] = useState(() => createValueStore<Shown>(null));
  const [depsRef] = useState(() => ({ current: deps }));
  depsRef.current = deps;
  const { tabs } = deps;
  return useMemo(
    () => ({
      onContextMenu: (e: MouseEvent) => {
        const d = depsRef.current;
        const area = d.area();
        const menu = openEditorMenu(e, area, d.tabs.getState().activeId);
        if (!menu) return;
        e.preventDefault();
        shown.dispatch({ menu, sourceMode: area.sourceMode });
      },
      menu: <EditorContextMenu shown={shown} tabs={tabs} deps={() => depsRef.current} />,
    }),
    [shown, depsRef, tabs],
  );
}
