// The workspace operations of a window: choosing the workspace folder,
// opening files and search hits from the sidebar, and
// creating, renaming, moving, deleting and revealing entries of the folder.
// They keep the open tabs, the recovery drafts and the recent list in step
// with what happened on disk, and talk to the user through the prompt, the
// confirmation, the error dialog and notices.
import { useState } from 'react';
import * as platform from '../bridge/platform';
import type { DirEntry, FileStat } from '../bridge/platform';
import { baseName, dirOf, isInside, joinPath, sameSlashPath } from '../bridge/paths';
import type { ConfirmSpec, PromptSpec } from '../dialogs/specs';
import { errorText, type Documents } from '../editor/documents';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import { docKeyOf, isDirty, type Tab, type TabsAction, type TabsState } from '../editor/tabs';
import { checkEntryName, documentFileName } from '../sidebar/nameRule';
import type { SidebarMode } from '../sidebar/Sidebar';
import { isAtOrBelow, movedPath } from './movedPaths';
import type { PersistencePort } from '../common/persistencePort';
import type { UiPreferences } from '../common/preferences';
import type { Store, ValueStore } from '../common/store';

/** The wait between opening a document from the tree and acting on its tab. */
export const OPEN_THEN_DELAY_MS = 60;

export type DeleteAnswer = 'trash' | 'permanent' | 'trashRefused';

export interface WorkspaceBridge {
  isDesktop(): boolean;
  pickFolder(): Promise<string | null>;
  statFile(path: string): Promise<FileStat>;
  createTextFile(path: string): Promise<unknown>;
  createDir(path: string): Promise<unknown>;
  renamePath(from: string, to: string): Promise<unknown>;
  /** With `allowPermanent` false the host removes nothing the trash refused. */
  deleteToTrash(path: string, allowPermanent: boolean): Promise<DeleteAnswer>;
  revealInExplorer(path: string): Promise<unknown>;
}

export const platformWorkspaceBridge: WorkspaceBridge = {
  isDesktop: platform.isDesktop,
  pickFolder: platform.pickFolder,
  statFile: platform.statFile,
  createTextFile: platform.createTextFile,
  createDir: platform.createDir,
  renamePath: platform.renamePath,
  deleteToTrash: platform.deleteToTrash,
  revealInExplorer: platform.revealInExplorer,
};

export interface WorkspaceDeps {
  bridge?: WorkspaceBridge;
  persistence: PersistencePort | null;
  tabs: Store<TabsState, TabsAction>;
  workspace: ValueStore<string | null>;
  docs: Documents;
  area(): EditorAreaApi;
  setPromptSpec(spec: PromptSpec | null): void;
  setConfirmSpec(spec: ConfirmSpec | null): void;
  showError(text: string | null): void;
  showNotice(text: string): void;
  bumpTreeRefresh(): void;
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
  setSidebarMode(mode: SidebarMode): void;
  /** Rewrites the recent list: every path `map` moves is replaced. */
  retargetRecent(map: (path: string) => string | null): void;
  forgetRecent(path: string): void;
  /** Deletes the recovery draft of a document key when this window wrote it
   *  (a draft of another run or window holds text this window never saw). */
  dropOwnDraft(docKey: string): void;
  /** Writes the tab's recovery draft now and leaves it in storage for the
   *  next start, also once the tab has closed; resolves true when it was
   *  written (never rejects). */
  keepDraft(tab: Tab): Promise<boolean>;
  /** Moves a document's recovery draft to its new path (when the drafts
   *  service offers it). */
  rekeyDrafts?(oldPath: string, newPath: string): void;
}

export interface WorkspaceOps {
  openFolder(): Promise<void>;
  openFromTree(path: string): void;
  openFromTreeThen(path: string, action: (tab: Tab) => void): Promise<void>;
  createDocumentIn(dir: string): void;
  createFolderIn(dir: string): void;
  renameEntry(entry: DirEntry): void;
  moveEntry(entry: DirEntry, target: string): Promise<void>;
  deleteEntry(entry: DirEntry): void;
  revealEntry(entry: DirEntry): Promise<void>;
  retargetOpenTabs(from: string, to: string): void;
}

const delay = (ms: number) => new Promise<void>((r) => window.setTimeout(r, ms));

export function createWorkspaceOps(d: WorkspaceDeps): WorkspaceOps {
  const bridge = d.bridge ?? platformWorkspaceBridge;
  const fail = (e: unknown) => d.showError(errorText(e));

  /** Asks for a name; the answer reaches `use` when the name rule accepts it. */
  const askName = (
    spec: { title: string; label: string; initial: string },
    kind: Parameters<typeof checkEntryName>[1],
    accept: (name: string) => void,
  ) => {
    d.setPromptSpec({
      ...spec,
      submit: (text) => {
        d.setPromptSpec(null);
        const checked = checkEntryName(text, kind);
        if (!checked.ok) d.showError(checked.message);
        else accept(checked.name);
      },
    });
  };

  const retargetOpenTabs = (from: string, to: string) => {
    for (const tab of d.tabs.getState().tabs) {
      if (!tab.path) continue;
      const next = movedPath(tab.path, from, to);
      if (next === null) continue;
      d.tabs.dispatch({ type: 'setPath', id: tab.id, path: next, title: baseName(next) });
      d.rekeyDrafts?.(tab.path, next);
    }
    d.retargetRecent((p) => movedPath(p, from, to));
  };

  const findTab = (path: string) => d.tabs.getState().tabs.find((t) => sameSlashPath(t.path, path)) ?? null;

  const openFromTreeThen = async (path: string, action: (tab: Tab) => void) => {
    await d.docs.openDocument(path);
    await delay(OPEN_THEN_DELAY_MS);
    const tab = findTab(path);
    if (tab) action(tab);
  };

  const deleteNow = async (entry: DirEntry, allowPermanent: boolean) => {
    let answer: DeleteAnswer;
    try {
      answer = await bridge.deleteToTrash(entry.path, allowPermanent);
    } catch (e) {
      fail(e);
      return;
    }
    if (answer === 'trashRefused') {
      // The user agreed to the trash only: a permanent deletion needs its own yes.
      d.setConfirmSpec({
        title: '永久删除',
        message: `系统回收站无法接收「${entry.name}」。要永久删除它吗？此操作无法撤销。`,
        confirmLabel: '永久删除',
        onOk: () => {
          d.setConfirmSpec(null);
          void deleteNow(entry, true);
        },
      });
      return;
    }
    await closeTabsBelow(entry.path);
    d.forgetRecent(entry.path);
    d.bumpTreeRefresh();
    d.showNotice(answer === 'permanent' ? `已永久删除 ${entry.name}（回收站不可用，未进回收站）` : `已删除 ${entry.name}`);
  };

  // The tabs of the deleted entry close without the save question. A tab
  // with unsaved changes first leaves a recovery draft that outlives the tab
  // (offered at the next start, as the question promised) and stays open
  // when none could be written; a clean tab's draft goes.
  const closeTabsBelow = async (entryPath: string) => {
    const below = d.tabs.getState().tabs.filter((t) => t.path && isAtOrBelow(t.path, entryPath));
    for (const stale of below) {
      const tab = d.docs.takePendingText(stale.id) ?? stale;
      if (isDirty(tab)) {
        if (!(await d.keepDraft(tab))) continue;
      } else {
        d.dropOwnDraft(docKeyOf(tab));
      }
      d.tabs.dispatch({ type: 'close', id: tab.id });
    }
  };

  return {
    openFolder: async () => {
      let folder: string | null;
      try {
        folder = await bridge.pickFolder();
      } catch {
        folder = null;
      }
      if (!folder) return;
      d.workspace.dispatch(folder);
      d.setSidebarMode('files');
      d.setPrefs((p) => (p.sidebar ? p : { ...p, sidebar: true }));
    },

    openFromTree: (path) => void d.docs.openDocument(path),
    openFromTreeThen,

    createDocumentIn: (dir) =>
      askName({ title: '新建文档', label: '文件名', initial: '未命名.md' }, '文件名', async (name) => {
        const path = joinPath(dir, documentFileName(name));
        try {
          await bridge.createTextFile(path);
        } catch (e) {
          fail(e);
          return;
        }
        d.bumpTreeRefresh();
        await d.docs.openDocument(path);
      }),

    createFolderIn: (dir) =>
      askName({ title: '新建文件夹', label: '文件夹名', initial: '新文件夹' }, '文件夹名', async (name) => {
        try {
          await bridge.createDir(joinPath(dir, name));
        } catch (e) {
          fail(e);
          return;
        }
        d.bumpTreeRefresh();
        d.showNotice(`已新建文件夹：${name}`);
      }),

    renameEntry: (entry) =>
      d.setPromptSpec({
        title: '重命名',
        label: '新名称',
        initial: entry.name,
        submit: async (text) => {
          d.setPromptSpec(null);
          if (text === entry.name) return;
          const checked = checkEntryName(text, '名称');
          if (!checked.ok) {
            d.showError(checked.message);
            return;
          }
          if (checked.name === entry.name) return;
          const to = joinPath(dirOf(entry.path), checked.name);
          try {
            await bridge.renamePath(entry.path, to);
          } catch (e) {
            fail(e);
            return;
          }
          retargetOpenTabs(entry.path, to);
          d.bumpTreeRefresh();
          d.showNotice(`已重命名为 ${checked.name}`);
        },
      }),

    moveEntry: async (entry, target) => {
      if (sameSlashPath(dirOf(entry.path), target)) {
        d.showNotice('已经在该文件夹中');
        return;
      }
      if (entry.isDir && (sameSlashPath(target, entry.path) || isInside(target, entry.path))) {
        d.showError('不能把文件夹移到它自己或它的子文件夹里');
        return;
      }
      const to = joinPath(target, entry.name);
      try {
        const st = await bridge.statFile(to);
        if (st.exists) {
          d.showError(`目标文件夹中已有同名${entry.isDir ? '文件夹' : '文件'}「${entry.name}」`);
          return;
        }
        await bridge.renamePath(entry.path, to);
      } catch (e) {
        fail(e);
        return;
      }
      retargetOpenTabs(entry.path, to);
      d.bumpTreeRefresh();
      d.showNotice(`已移动到「${baseName(target)}」`);
    },

    deleteEntry: (entry) => {
      const dirty = d.tabs
        .getState()
        .tabs.filter((t) => t.path && isAtOrBelow(t.path, entry.path))
        .map((t) => d.docs.takePendingText(t.id) ?? t)
        .filter(isDirty)
        .map((t) => t.title);
      let message =
        `确定把「${entry.name}」移到系统回收站吗？` +
        (entry.isDir ? '文件夹内的文档若已打开将一并关闭。' : '若该文档已打开将一并关闭。');
      if (dirty.length) {
        message += `\n其中有未保存修改的文档：${dirty.join('、')}。它们的恢复草稿会保留，可以在之后恢复。`;
      }
      d.setConfirmSpec({
        title: '删除到回收站',
        message,
        confirmLabel: '删除',
        onOk: () => {
          d.setConfirmSpec(null);
          void deleteNow(entry, false);
        },
      });
    },

    revealEntry: async (entry) => {
      try {
        await bridge.revealInExplorer(entry.path);
      } catch (e) {
        fail(e);
      }
    },

    retargetOpenTabs,
  };
}

/** The operations, created once per window. (The folder itself is
 *  remembered by `useLastWorkspace`, the one writer of that key.) */
export function useWorkspace(deps: WorkspaceDeps): WorkspaceOps {
  const [ops] = useState(() => createWorkspaceOps(deps));
  return ops;
}
