// The open documents of a window: the tab record, the state, tab ids, the one
// reducer every change goes through, the dirty rule, the document key of a
// tab's recovery draft, and the statistics of a tab's Markdown.
import { baseName, normalizePath, toSlashes } from '../bridge/paths';
import type { CountsDelta } from './blockCounts';

export interface Tab {
  id: string;
  path: string | null;
  title: string;
  content: string;
  savedContent: string;
  encoding: string;
  lineEnding: string;
  hadBom: boolean;
  /** The tab's WYSIWYG editor holds an edit whose text the tab has not got
   *  yet: the editor reports it shortly after the last keystroke, or at once
   *  when a flow takes the pending text. Absent means false. */
  editPending?: boolean;
  /** While `editPending`: how the counts of the editor's document differ
   *  from those of `content`, as of the last pause in typing. */
  pendingCounts?: CountsDelta;
}

export interface TabsState {
  tabs: Tab[];
  activeId: string | null;
}

export type TabsAction =
  | { type: 'open'; tab: Tab }
  | { type: 'activate'; id: string }
  | { type: 'updateContent'; id: string; content: string }
  /** The editor changed its document (pending: true, on the first change
   *  after its last report), or found it back at the reported one (false). */
  | { type: 'editPending'; id: string; pending: boolean }
  /** A pause in typing: how the counts of the editor's document differ from those of the tab's text. */
  | { type: 'editCounts'; id: string; delta: CountsDelta }
  | { type: 'syncEditorContent'; id: string; content: string }
  | { type: 'saved'; id: string; savedContent: string; path?: string | null; title?: string | null; encoding?: string | null }
  | {
      type: 'loadContent';
      id: string;
      content: string;
      encoding?: string | null;
      lineEnding?: string | null;
      hadBom?: boolean | null;
    }
  | { type: 'setPath'; id: string; path: string | null; title: string }
  | { type: 'close'; id: string }
  | { type: 'closeOthers'; id: string }
  | { type: 'closeRight'; id: string }
  | { type: 'move'; id: string; toIndex: number };

let tabCounter = 0;

/** "tab-", the time in base 36, "-", and a page counter increased before each use. */
export function newTabId(): string {
  tabCounter += 1;
  return `tab-${Date.now().toString(36)}-${tabCounter}`;
}

export const UNTITLED_TITLE = '未命名';

export interface TabInit {
  content: string;
  id?: string | null;
  path?: string | null;
  title?: string | null;
  savedContent?: string | null;
  encoding?: string | null;
  lineEnding?: string | null;
  hadBom?: boolean | null;
}

/** A tab from the given fields; absent or null fields get their defaults, so a new tab is clean. */
export function createTab(init: TabInit): Tab {
  return {
    id: init.id ?? newTabId(),
    path: init.path ?? null,
    title: init.title ?? UNTITLED_TITLE,
    content: init.content,
    savedContent: init.savedContent ?? init.content,
    encoding: init.encoding ?? 'UTF-8',
    lineEnding: init.lineEnding ?? 'LF',
    hadBom: init.hadBom ?? false,
  };
}

/** A clean tab of a file as it was read, named after the file. */
export function createFileTab(
  path: string,
  file: { content: string; encoding: string; lineEnding: string; hadBom: boolean },
): Tab {
  return createTab({
    path,
    title: baseName(path),
    content: file.content,
    encoding: file.encoding,
    lineEnding: file.lineEnding,
    hadBom: file.hadBom,
  });
}

/** The text differs from the saved text, or the editor holds an edit that
 *  has not reached the text yet. */
export function isDirty(tab: Tab): boolean {
  return tab.editPending === true || tab.content !== tab.savedContent;
}

export function activeTab(state: TabsState): Tab | null {
  return state.tabs.find((t) => t.id === state.activeId) ?? null;
}

/** The key of a tab's recovery draft: "path:" and the normalised path, or "untitled:" and the id. */
export function docKeyOf(tab: Pick<Tab, 'id' | 'path'>): string {
  return tab.path ? `path:${normalizePath(tab.path)}` : `untitled:${tab.id}`;
}

/** The tab without counts of an edit: its text is the editor's again. */
function withoutPendingCounts(t: Tab): Tab {
  if (t.pendingCounts === undefined) return t;
  const { pendingCounts: _gone, ...rest } = t;
  return rest;
}

// Replaces the tab with the id by patch(tab); the state itself when the id is
// unknown or patch returns the same tab.
function patchTab(state: TabsState, id: string, patch: (t: Tab) => Tab): TabsState {
  const i = state.tabs.findIndex((t) => t.id === id);
  if (i < 0) return state;
  const next = patch(state.tabs[i]);
  if (next === state.tabs[i]) return state;
  const tabs = state.tabs.slice();
  tabs[i] = next;
  return { ...state, tabs };
}

export function tabsReducer(state: TabsState, action: TabsAction): TabsState {
  switch (action.type) {
    case 'open': {
      const { tab } = action;
      if (tab.path) {
        const key = toSlashes(tab.path);
        const existing = state.tabs.find((t) => t.path != null && toSlashes(t.path) === key);
        if (existing) return existing.id === state.activeId ? state : { ...state, activeId: existing.id };
      }
      return { tabs: [...state.tabs, tab], activeId: tab.id };
    }
    case 'activate':
      if (state.activeId === action.id || !state.tabs.some((t) => t.id === action.id)) return state;
      return { ...state, activeId: action.id };
    case 'updateContent':
      // The reported text includes every edit the editor held.
      return patchTab(state, action.id, (t) =>
        t.content === action.content && !t.editPending ? t : { ...withoutPendingCounts(t), content: action.content, editPending: false },
      );
    case 'editPending':
      return patchTab(state, action.id, (t) =>
        !!t.editPending === action.pending ? t : { ...(action.pending ? t : withoutPendingCounts(t)), editPending: action.pending },
      );
    case 'editCounts':
      return patchTab(state, action.id, (t) => ({ ...t, editPending: true, pendingCounts: action.delta }));
    case 'syncEditorContent':
      return patchTab(state, action.id, (t) => {
        if (t.content === action.content) return t;
        const clean = !isDirty(t);
        return { ...withoutPendingCounts(t), content: action.content, savedContent: clean ? action.content : t.savedContent };
      });
    case 'saved':
      return patchTab(state, action.id, (t) => ({
        ...t,
        savedContent: action.savedContent,
        path: action.path ?? t.path,
        title: action.title ?? t.title,
        encoding: action.encoding ?? t.encoding,
      }));
    case 'loadContent':
      return patchTab(state, action.id, (t) => ({
        ...withoutPendingCounts(t),
        content: action.content,
        savedContent: action.content,
        editPending: false,
        encoding: action.encoding ?? t.encoding,
        lineEnding: action.lineEnding ?? t.lineEnding,
        hadBom: action.hadBom ?? t.hadBom,
      }));
    case 'setPath':
      return patchTab(state, action.id, (t) => ({ ...t, path: action.path, title: action.title }));
    case 'close': {
      const i = state.tabs.findIndex((t) => t.id === action.id);
      if (i < 0) return state;
      const tabs = state.tabs.filter((_, j) => j !== i);
      let activeId = state.activeId;
      if (state.activeId === action.id) {
        activeId = tabs.length === 0 ? null : tabs[Math.min(i, tabs.length - 1)].id;
      }
      return { tabs, activeId };
    }
    case 'closeOthers': {
      // An unknown id changes nothing: closing "every other tab" of a tab that
      // is gone would otherwise close every tab.
      const keep = state.tabs.find((t) => t.id === action.id);
      if (!keep) return state;
      if (state.tabs.length === 1 && state.activeId === keep.id) return state;
      return { tabs: [keep], activeId: keep.id };
    }
    case 'closeRight': {
      const i = state.tabs.findIndex((t) => t.id === action.id);
      if (i < 0 || i === state.tabs.length - 1) return state;
      const tabs = state.tabs.slice(0, i + 1);
      const activeKept = tabs.some((t) => t.id === state.activeId);
      return { tabs, activeId: activeKept ? state.activeId : action.id };
    }
    case 'move': {
      const i = state.tabs.findIndex((t) => t.id === action.id);
      const n = state.tabs.length;
      if (i < 0 || !Number.isInteger(action.toIndex) || action.toIndex < 0 || action.toIndex >= n) return state;
      if (i === action.toIndex) return state;
      const tabs = state.tabs.slice();
      const [tab] = tabs.splice(i, 1);
      tabs.splice(action.toIndex, 0, tab);
      return { ...state, tabs };
    }
    default:
      return state;
  }
}

// ---- statistics -----------------------------------------------------------

const CJK = /[\u4E00-\u9FFF\u3400-\u4DBF]/g;
const WORD = /[A-Za-z0-9]+(?:'[A-Za-z]+)?/g;

/** CJK ideographs count one each; runs of ASCII letters and digits (with one apostrophe part) once. */
export function countWords(text: string): number {
  const cjk = text.match(CJK)?.length ?? 0;
  const rest = text.replace(CJK, ' ');
  const words = rest.match(WORD)?.length ?? 0;
  return cjk + words;
}

/** Unicode code points, markup and line ends included. */
export function countChars(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
    }
    n++;
  }
  return n;
}

export function countLines(text: string): number {
  return text.split('\n').length;
}
