// What one window holds outside React: its stores (tabs, dialogs, workspace
// folder, cursor), made once with the welcome tab, the host bridge it talks to
// by default, and the part of the tabs the controller itself renders from.
import * as platform from '../bridge/platform';
import type { CursorLineCol } from '../editor/wysiwyg/editorSetup';
import { activeTab, createTab, tabsReducer, type TabsAction, type TabsState } from '../editor/tabs';
import { createStore, createValueStore, type Store, type ValueStore } from '../common/store';
import { modalsReducer, NO_MODALS, type ModalsAction, type ModalsState } from './modals';
import { WELCOME_DOCUMENT, WELCOME_TITLE } from './welcome';

export const defaultBridge = {
  isDesktop: platform.isDesktop,
  readTextFile: platform.readTextFile,
  writeTextFile: platform.writeTextFile,
  writeTextFileIfUnchanged: platform.writeTextFileIfUnchanged,
  statFile: platform.statFile,
  pickMarkdownFile: platform.pickMarkdownFile,
  pickMarkdownSavePath: platform.pickMarkdownSavePath,
  browserPickMarkdown: platform.browserPickMarkdown,
  downloadText: platform.downloadText,
  takePendingOpenFiles: platform.takePendingOpenFiles,
  registerFileAssociation: platform.registerFileAssociation,
};

export interface WindowStores {
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  workspace: ValueStore<string | null>;
  cursor: ValueStore<CursorLineCol>;
}

export function createWindowStores(): WindowStores {
  const welcome = createTab({ title: WELCOME_TITLE, content: WELCOME_DOCUMENT });
  return {
    tabs: createStore(tabsReducer, { tabs: [welcome], activeId: welcome.id }),
    modals: createStore(modalsReducer, NO_MODALS),
    workspace: createValueStore<string | null>(null),
    cursor: createValueStore<CursorLineCol>({ line: 1, col: 1 }),
  };
}

/** What the controller itself renders from the tabs: their order and the active tab. */
export const tabsShape = (s: TabsState) => {
  const active = activeTab(s);
  return { order: s.tabs.map((t) => t.id).join('\n'), activeId: active?.id ?? null, activeHasPath: !!active?.path };
};
