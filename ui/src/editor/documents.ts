// Bringing documents into tabs and back to disk: opening by path or dialog,
// new untitled documents, saving with automatic names in the workspace folder,
// save as, the one-time confirmation before a file is rewritten as UTF-8 (or
// loses bytes that could not be decoded), line endings on save, reloading from
// disk and closing tabs with the save-changes question.
//
// The flows are plain async functions over a small set of controller hooks so
// that they run the same in the window and under test.
import { baseName, joinPath, sameSlashPath } from '../bridge/paths';
import type { FileStat, GuardedWrite, TextFile } from '../bridge/platform';
import { createFileTab, createTab, docKeyOf, isDirty, type Tab, type TabsAction, type TabsState } from './tabs';

export interface DocumentsBridge {
  isDesktop(): boolean;
  readTextFile(path: string): Promise<TextFile>;
  writeTextFile(path: string, content: string, keepBom: boolean): Promise<void>;
  /** Writes only over the file whose stamp is `expectStamp` (or no file). */
  writeTextFileIfUnchanged?(path: string, content: string, keepBom: boolean, expectStamp: string): Promise<GuardedWrite>;
  statFile(path: string): Promise<FileStat>;
  pickMarkdownFile(): Promise<string | null>;
  pickMarkdownSavePath(defaultPath?: string): Promise<string | null>;
  browserPickMarkdown(): Promise<{ name: string; content: string } | null>;
  downloadText(fileName: string, text: string, type?: string): void;
}

/** A save waiting for the user's confirmation: the file is rewritten as UTF-8
 *  (`convert`) and/or bytes that could not be decoded are lost (`lossy`). */
export interface PendingConversion {
  target: Tab;
  path: string;
  snapshot: string;
  convert: boolean;
  lossy: boolean;
}

export interface ClosePrompt {
  ids: string[];
  after: () => void;
}

export interface FileStamp {
  mtimeMs: number;
  size: number;
  /** The host's stamp of the file (identity, size, times to the nanosecond). */
  stamp?: string;
}

/** What the page remembers of a file's state. */
export const stampOf = (st: FileStat): FileStamp =>
  st.stamp ? { mtimeMs: st.mtimeMs, size: st.size, stamp: st.stamp } : { mtimeMs: st.mtimeMs, size: st.size };

export interface DocumentsHost {
  bridge: DocumentsBridge;
  /** The latest tabs state. */
  tabs(): TabsState;
  dispatch(action: TabsAction): void;
  workspaceRoot(): string | null;
  showError(message: string | null): void;
  showNotice(message: string): void;
  bumpTreeRefresh(): void;
  remountEditor(id: string): void;
  /** The tab's editor hands its latest edit to the tab now (nothing when it
   *  has none or the tab has no editor). */
  flushEditor(id: string): void;
  rememberRecentFile(path: string): void;
  setFileStat(id: string, stat: FileStamp | null): void;
  fileStat(id: string): FileStamp | undefined;
  focusOnReady(id: string): void;
  leaveSourceMode(): void;
  setPendingConversion(p: PendingConversion | null): void;
  pendingConversion(): PendingConversion | null;
  setClosePrompt(p: ClosePrompt | null): void;
  /** The file of a tab is no longer the one the tab last read or wrote: the
   *  outside-change question is asked about the tab, and the file's state
   *  seen then counts as asked about. */
  askAboutOutsideChange(id: string, seen?: FileStamp, why?: string): void;
  /** The saved text supersedes the recovery draft of a document key: it is
   *  deleted when this window wrote it (never rejects). */
  deleteDraft(docKey: string): void;
}

export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Every line end becomes "\r\n" for CRLF files; LF text is left unchanged. */
export function applyLineEnding(text: string, lineEnding: string): string {
  if (lineEnding !== 'CRLF') return text;
  return text.replace(/\r?\n/g, '\r\n');
}

export function encodingDialogText(path: string, encoding: string): string {
  return `「${baseName(path)}」原是 ${encoding} 编码。本编辑器统一以 UTF-8 保存，保存后文件编码将转为 UTF-8（内容不变）。本次运行内，同一文件只提示这一次。`;
}

export function lossyDialogText(path: string, encoding: string): string {
  return `「${baseName(path)}」读取时有无法按 ${encoding} 解码的字节，已显示为替换字符 �。保存后这些原始字节将丢失，无法恢复。`;
}

export function saveChangesText(titles: string[]): string {
  return `「${titles.join('、')}」有未保存的修改，关闭前是否保存？`;
}

const WEB_EXT = /\.(md|markdown|txt)$/i;

// What the three groups of flows share: the host, the tabs whose text was
// read with replaced bytes, and taking what was typed last.
function createShared(host: DocumentsHost) {
  const { bridge } = host;
  /** Tabs whose text was read with replaced bytes, until it is written. */
  const lossyTabs = new Set<string>();

  const findTab = (id: string) => host.tabs().tabs.find((t) => t.id === id) ?? null;

  /** The latest record of a tab once its editor has handed over what was typed
   *  since its last report (null when the tab is gone). Every flow that
   *  decides on a tab's text or whether it is dirty starts here. */
  function takePendingText(id: string): Tab | null {
    host.flushEditor(id);
    return findTab(id);
  }

  /** `takePendingText` for every tab: the latest tabs state. */
  function takeAllPendingText(): TabsState {
    for (const t of host.tabs().tabs) host.flushEditor(t.id);
    return host.tabs();
  }

  async function recordStat(id: string, path: string) {
    const st = await bridge.statFile(path);
    if (st.exists) host.setFileStat(id, stampOf(st));
  }

  function markLossy(id: string, file: TextFile) {
    if ((file as TextFile & { lossy?: boolean }).lossy) lossyTabs.add(id);
    else lossyTabs.delete(id);
  }

  return { host, bridge, lossyTabs, takePendingText, takeAllPendingText, recordStat, markLossy };
}

type Shared = ReturnType<typeof createShared>;

// Bringing documents into tabs: opening by path or dialog, new untitled
// documents, reloading from disk.
function createOpenFlows(s: Shared) {
  const { host, bridge, takePendingText, recordStat, markLossy } = s;

  async function openDocument(path: string): Promise<void> {
    try {
      const file = await bridge.readTextFile(path);
      const record = createFileTab(path, file);
      const existing = host.tabs().tabs.find((t) => sameSlashPath(t.path, path)) ?? null;
      if (!existing) host.focusOnReady(record.id);
      host.dispatch({ type: 'open', tab: record });
      if (!existing) {
        markLossy(record.id, file);
        await recordStat(record.id, path);
      } else {
        await refreshReopened(existing.id, path, file);
      }
      host.rememberRecentFile(path);
    } catch (e) {
      host.showError(errorText(e));
    }
  }

  // A file that is already open was read again. Its newer disk state is only
  // recorded together with its text: a clean tab takes the text; a dirty tab
  // keeps the user's text and the old file time, so the outside change is
  // reported now and still noticed by the next check for outside changes.
  async function refreshReopened(id: string, path: string, file: TextFile) {
    const tab = takePendingText(id);
    if (!tab) return;
    const same =
      file.content === tab.savedContent &&
      file.encoding === tab.encoding &&
      file.lineEnding === tab.lineEnding &&
      file.hadBom === tab.hadBom;
    if (same) {
      await recordStat(id, path);
      return;
    }
    if (isDirty(tab)) {
      host.showNotice(`「${tab.title}」已在磁盘上被修改；此标签页有未保存的修改，已保留当前内容。`);
      return;
    }
    host.dispatch({
      type: 'loadContent',
      id,
      content: file.content,
      encoding: file.encoding,
      lineEnding: file.lineEnding,
      hadBom: file.hadBom,
    });
    markLossy(id, file);
    await recordStat(id, path);
    host.remountEditor(id);
  }

  function newDocument(): void {
    const tab = createTab({ content: '' });
    host.focusOnReady(tab.id);
    host.dispatch({ type: 'open', tab });
    host.leaveSourceMode();
  }

  async function openFileDialog(): Promise<void> {
    try {
      if (bridge.isDesktop()) {
        const path = await bridge.pickMarkdownFile();
        if (path) await openDocument(path);
        return;
      }
      const picked = await bridge.browserPickMarkdown();
      if (!picked) return;
      const tab = createTab({ title: picked.name.replace(WEB_EXT, ''), content: picked.content });
      host.focusOnReady(tab.id);
      host.dispatch({ type: 'open', tab });
    } catch (e) {
      host.showError(errorText(e));
    }
  }

  async function reloadFromDisk(tab: Tab, expected?: string, force = false): Promise<void> {
    if (!tab.path) return;
    try {
      const file = await bridge.readTextFile(tab.path);
      const current = takePendingText(tab.id);
      if (!current) return;
      if (!force && ((expected !== undefined && current.content !== expected) || isDirty(current))) return;
      host.dispatch({
        type: 'loadContent',
        id: tab.id,
        content: file.content,
        encoding: file.encoding,
        lineEnding: file.lineEnding,
        hadBom: file.hadBom,
      });
      markLossy(tab.id, file);
      await recordStat(tab.id, tab.path);
      host.remountEditor(tab.id);
    } catch (e) {
      host.showError(errorText(e));
    }
  }

  return { openDocument, newDocument, openFileDialog, reloadFromDisk };
}

// Saving: automatic names in the workspace folder, save as, the one-time
// confirmation before a file is rewritten as UTF-8 or loses bytes.
function createSaveFlows(s: Shared) {
  const { host, bridge, lossyTabs, takePendingText, recordStat } = s;
  /** Target paths whose conversion to UTF-8 the user confirmed (this run). */
  const confirmedConversions = new Set<string>();
  /** The save of each tab under way or waiting, the last one asked for. */
  const saving = new Map<string, Promise<unknown>>();

  /** Saves of one tab run one after another. Each starts from what the one
   *  before left: the tab's text, its saved text and the file's state that
   *  save recorded. A save that started from the state before could not tell
   *  the file the save before wrote from another program's change. */
  function inTurn<T>(id: string, run: () => Promise<T>): Promise<T> {
    const mine = (saving.get(id) ?? Promise.resolve()).then(run, run);
    const tail = mine.catch(() => undefined);
    saving.set(id, tail);
    void tail.then(() => {
      if (saving.get(id) === tail) saving.delete(id);
    });
    return mine;
  }

  async function automaticTarget(tab: Tab, root: string): Promise<string | null> {
    const names = [`${tab.title}.md`];
    for (let n = 1; n <= 100; n++) names.push(`${tab.title} ${n}.md`);
    for (const name of names) {
      const candidate = joinPath(root, name);
      const st = await bridge.statFile(candidate);
      if (!st.exists) return candidate;
    }
    return null;
  }

  /** Whether the file on disk holds exactly what the tab last read or wrote. */
  async function diskHoldsSeenText(tab: Tab, path: string): Promise<boolean> {
    try {
      const file = await bridge.readTextFile(path);
      return (
        (file.content === tab.savedContent || file.content === applyLineEnding(tab.savedContent, tab.lineEnding)) &&
        file.encoding === tab.encoding &&
        file.lineEnding === tab.lineEnding &&
        file.hadBom === tab.hadBom
      );
    } catch {
      return false;
    }
  }

  /**
   * Writes the snapshot. A save over the tab's own file replaces only the
   * file the tab last read or wrote: the host compares that state with the
   * file's right before it renames. When another program changed the file
   * meanwhile (even keeping its size and time), nothing is written and the
   * outside-change question is asked; a file whose state moved but whose
   * text is still the one the tab saw (its permissions, a new link) is
   * written over. Answers the state of the written file when the host gave
   * it, `null` when nothing was written.
   */
  async function write(tab: Tab, path: string, snapshot: string): Promise<FileStamp | undefined | null> {
    const text = applyLineEnding(snapshot, tab.lineEnding);
    const seen = tab.path === path ? host.fileStat(tab.id)?.stamp : undefined;
    if (!seen || !bridge.writeTextFileIfUnchanged) {
      await bridge.writeTextFile(path, text, tab.hadBom);
      return undefined;
    }
    let r = await bridge.writeTextFileIfUnchanged(path, text, tab.hadBom, seen);
    const refused = r.stat.stamp;
    const holdsSeen = !r.written && !!refused && (await diskHoldsSeenText(tab, path));
    if (holdsSeen) r = await bridge.writeTextFileIfUnchanged(path, text, tab.hadBom, refused);
    if (r.written) return r.stat.exists ? stampOf(r.stat) : undefined;
    const why =
      `the save: expected=${seen} disk=${refused ?? 'none'}` +
      (holdsSeen ? ` then disk=${r.stat.stamp ?? 'none'}` : " and the disk's text is not the one last seen") +
      ` (saved text ${tab.savedContent.length} chars)`;
    host.askAboutOutsideChange(tab.id, r.stat.exists ? stampOf(r.stat) : undefined, why);
    return null;
  }

  /** Saves a tab; true when the text was written. The text written is the
   *  tab's latest when its turn comes, edits its editor has not reported yet
   *  included. A silent save (autosave) of a tab that is being saved leaves
   *  it to that save. */
  function saveDocument(given: Tab, saveAs: boolean, silent = false): Promise<boolean> {
    if (silent && saving.has(given.id)) return Promise.resolve(false);
    return inTurn(given.id, () => saveNow(given, saveAs, silent));
  }

  async function saveNow(given: Tab, saveAs: boolean, silent: boolean): Promise<boolean> {
    const tab = takePendingText(given.id) ?? given;
    const snapshot = tab.content;
    try {
      if (!bridge.isDesktop()) {
        bridge.downloadText(`${tab.title}.md`, snapshot, 'text/markdown;charset=utf-8');
        host.dispatch({ type: 'saved', id: tab.id, savedContent: snapshot });
        return true;
      }
      let target: string | null = tab.path;
      const root = host.workspaceRoot();
      if (!tab.path && !saveAs && root) target = await automaticTarget(tab, root);
      if (!target || saveAs) {
        const def = tab.path ?? (root ? joinPath(root, `${tab.title}.md`) : `${tab.title}.md`);
        target = await bridge.pickMarkdownSavePath(def);
        if (!target) return false;
      }
      const convert = tab.encoding !== 'UTF-8' && !confirmedConversions.has(target);
      const lossy = lossyTabs.has(tab.id);
      if (convert || lossy) {
        if (!silent) host.setPendingConversion({ target: tab, path: target, snapshot, convert, lossy });
        return false;
      }
      const stamp = await write(tab, target, snapshot);
      if (stamp === null) return false;
      await afterSave(tab, target, snapshot, stamp);
      return true;
    } catch (e) {
      host.showError(errorText(e));
      return false;
    }
  }

  /** `stamp` is the state of the file as the write left it, when known. */
  async function afterSave(tab: Tab, path: string, written: string, stamp?: FileStamp): Promise<void> {
    const k1 = docKeyOf(tab);
    host.dispatch({ type: 'saved', id: tab.id, savedContent: written, path, title: baseName(path), encoding: 'UTF-8' });
    lossyTabs.delete(tab.id);
    if (tab.path !== path) host.bumpTreeRefresh();
    if (stamp) host.setFileStat(tab.id, stamp);
    else await recordStat(tab.id, path);
    const k2 = docKeyOf({ id: tab.id, path });
    host.deleteDraft(k1);
    if (k2 !== k1) host.deleteDraft(k2);
    host.rememberRecentFile(path);
  }

  async function confirmEncodingSave(): Promise<void> {
    const p = host.pendingConversion();
    if (!p) return;
    host.setPendingConversion(null);
    if (p.convert) confirmedConversions.add(p.path);
    await inTurn(p.target.id, async () => {
      const tab = takePendingText(p.target.id) ?? p.target;
      try {
        const stamp = await write(tab, p.path, p.snapshot);
        if (stamp !== null) await afterSave(tab, p.path, p.snapshot, stamp);
      } catch (e) {
        host.showError(errorText(e));
      }
    });
  }

  function cancelEncodingSave(): void {
    host.setPendingConversion(null);
  }

  return { saveDocument, afterSave, confirmEncodingSave, cancelEncodingSave, diskHoldsSeenText };
}

// Closing tabs with the save-changes question.
function createCloseFlows(s: Shared, saveDocument: (tab: Tab, saveAs: boolean) => Promise<boolean>) {
  const { host, takePendingText } = s;

  function confirmClose(ids: string[], after: () => void): void {
    for (const id of ids) host.flushEditor(id);
    const dirty = host.tabs().tabs.some((t) => ids.includes(t.id) && isDirty(t));
    if (!dirty) after();
    else host.setClosePrompt({ ids, after });
  }

  function closeTab(id: string): void {
    confirmClose([id], () => host.dispatch({ type: 'close', id }));
  }

  function closeOthers(id: string): void {
    const ids = host.tabs().tabs.filter((t) => t.id !== id).map((t) => t.id);
    confirmClose(ids, () => host.dispatch({ type: 'closeOthers', id }));
  }

  function closeRight(id: string): void {
    const tabs = host.tabs().tabs;
    const at = tabs.findIndex((t) => t.id === id);
    if (at < 0) return;
    const ids = tabs.slice(at + 1).map((t) => t.id);
    confirmClose(ids, () => host.dispatch({ type: 'closeRight', id }));
  }

  /** The dirty tabs among the prompt's ids, in tab order. */
  function dirtyAmong(ids: string[]): Tab[] {
    return host.tabs().tabs.filter((t) => ids.includes(t.id) && isDirty(t));
  }

  /** "保存" of the save-changes dialog: saves the dirty tabs in order and
   *  closes them only when every save succeeded. */
  async function saveAndClose(prompt: ClosePrompt): Promise<void> {
    for (const t of dirtyAmong(prompt.ids)) {
      const latest = takePendingText(t.id);
      if (!latest || !isDirty(latest)) continue;
      const ok = await saveDocument(latest, false);
      if (!ok) return;
    }
    host.setClosePrompt(null);
    prompt.after();
  }

  function discardAndClose(prompt: ClosePrompt): void {
    host.setClosePrompt(null);
    prompt.after();
  }

  return { confirmClose, closeTab, closeOthers, closeRight, dirtyAmong, saveAndClose, discardAndClose };
}

export function createDocuments(host: DocumentsHost) {
  const shared = createShared(host);
  const save = createSaveFlows(shared);
  return {
    takePendingText: shared.takePendingText,
    takeAllPendingText: shared.takeAllPendingText,
    ...createOpenFlows(shared),
    ...save,
    ...createCloseFlows(shared, save.saveDocument),
    forgetTab: (id: string) => void shared.lossyTabs.delete(id),
    isLossy: (id: string) => shared.lossyTabs.has(id),
  };
}

export type Documents = ReturnType<typeof createDocuments>;
