// The only place where the page talks to the host: desktop detection, the
// generic command call, one wrapper per command the interface uses, the native
// open and save dialogs, and the browser replacements of the web fallback mode.
//
// The host injects the page global `__VANTOREL_SHELL__` into the top frame of
// its own pages; in a plain browser it is absent and the page runs in web mode.
// No other module of the interface reads it.

import type { ShellEvent, ShellWebview, ShellWindow, VantorelShell } from './pageGlobal';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface TextFile {
  content: string;
  encoding: string;
  lineEnding: string;
  hadBom: boolean;
}

export interface FileStat {
  exists: boolean;
  mtimeMs: number;
  size: number;
  /** The file's identity, size and times to the nanosecond as one text
   *  (desktop only; empty when the file does not exist). */
  stamp?: string;
}

/** The answer of a write that names the state of the file it replaces:
 *  `written` false when the file on disk is no longer in that state (then
 *  nothing was written and `stat` is its state now). */
export interface GuardedWrite {
  written: boolean;
  stat: FileStat;
}

export interface DirEntry {
  name: string;
  path: string;
  isDir: boolean;
}

export interface SearchMatch {
  line: number;
  text: string;
}

export interface SearchFile {
  path: string;
  name: string;
  matches: SearchMatch[];
}

export interface RecentFile {
  path: string;
  name: string;
  openedAt: number;
}

export interface RecoveryEntry {
  docKey: string;
  path: string | null;
  title: string;
  content: string;
  updatedAt: number;
}

export interface S3Config {
  endpoint: string;
  region: string;
  bucket: string;
  accessKey: string;
  secretKey: string;
  prefix: string;
  publicBase: string;
}

export interface GitStatus {
  isRepo: boolean;
  branch: string | null;
  remoteUrl: string | null;
  dirtyCount: number;
  ahead: number;
  behind: number;
  hasUpstream: boolean;
}

export interface SyncResult {
  committed: boolean;
  pushed: boolean;
  pulled: boolean;
  summary: string;
}

export interface BrowserMarkdownPick {
  name: string;
  content: string;
}

export interface BrowserImagePick {
  name: string;
  dataUrl: string;
}

export type BrowserImportPick = { name: string; buffer: ArrayBuffer } | { name: string; text: string };

// The part of the page global the command calls use.
interface ShellCore {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

interface ShellDialog {
  open(opts: { multiple?: boolean; directory?: boolean; filters?: DialogFilter[] }): Promise<unknown>;
  save(opts: { defaultPath?: string; filters?: DialogFilter[] }): Promise<unknown>;
}

function shellGlobal(): VantorelShell | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.__VANTOREL_SHELL__;
}

/** The host's window facilities (minimize, close requests, print, ...); null without the desktop shell. */
export function hostWindow(): ShellWindow | null {
  return shellGlobal()?.window ?? null;
}

/** The host's application events; null without the desktop shell. */
export function hostEvents(): ShellEvent | null {
  return shellGlobal()?.event ?? null;
}

/** The host's new-window facility; null without the desktop shell. */
export function hostWebviews(): ShellWebview | null {
  return shellGlobal()?.webview ?? null;
}

/** True when the page runs inside the desktop shell. Evaluated on every call. */
export function isDesktop(): boolean {
  return typeof window !== 'undefined' && shellGlobal() != null;
}

/** The identity of the running host process, the same for all its windows
 *  (null without the desktop shell). */
export function hostInstance(): string | null {
  const id: unknown = shellGlobal()?.instance;
  return typeof id === 'string' && id !== '' ? id : null;
}

let coreModule: Promise<ShellCore> | null = null;
let dialogModule: Promise<ShellDialog> | null = null;

// The shell's core and dialog modules are reached on first use and reused
// afterwards. A failed load is not kept, so a later call tries again.
function loadCore(): Promise<ShellCore> {
  if (!coreModule) {
    coreModule = new Promise<ShellCore>((resolve) => {
      // Without the shell this throws a TypeError, as calling a missing bridge would.
      if (typeof (shellGlobal() as VantorelShell).invoke !== 'function') throw new TypeError('shell invoke is missing');
      resolve({ invoke: (command, args) => (shellGlobal() as VantorelShell).invoke(command, args) });
    });
    coreModule.catch(() => {
      coreModule = null;
    });
  }
  return coreModule;
}

function loadDialog(): Promise<ShellDialog> {
  if (!dialogModule) {
    dialogModule = new Promise<ShellDialog>((resolve) => {
      if (typeof (shellGlobal() as VantorelShell).dialog.open !== 'function') throw new TypeError('shell dialog is missing');
      const d = () => (shellGlobal() as VantorelShell).dialog;
      resolve({ open: (o) => d().open(o), save: (o) => d().save(o) });
    });
    dialogModule.catch(() => {
      dialogModule = null;
    });
  }
  return dialogModule;
}

/**
 * Calls one host command. Resolves with the reply's JSON value, rejects with
 * the host's message string (or the shell's own message). No retry, no catch.
 */
export function invokeCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return loadCore().then((core) => core.invoke(command, args ?? {}) as Promise<T>);
}

// Builds an argument object; a parameter that is undefined leaves its key out.
function argsOf(entries: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(entries)) if (v !== undefined) out[k] = v;
  return out;
}

export function readTextFile(path: string): Promise<TextFile> {
  return invokeCommand<TextFile>('read_text_file', argsOf({ path }));
}

// The one call of write_text_file: with `expectStamp` the host writes only
// over the file in that state and answers a `GuardedWrite`, without it null.
function callWriteTextFile<T>(path: string, content: string, keepBom: boolean, expectStamp?: string): Promise<T> {
  return invokeCommand<T>('write_text_file', argsOf({ path, content, keepBom, expectStamp }));
}

export async function writeTextFile(path: string, content: string, keepBom: boolean): Promise<void> {
  await callWriteTextFile(path, content, keepBom);
}

/** Saves like `writeTextFile`, but only over the file in the state
 *  `expectStamp` (a missing file is written). */
export function writeTextFileIfUnchanged(path: string, content: string, keepBom: boolean, expectStamp: string): Promise<GuardedWrite> {
  return callWriteTextFile<GuardedWrite>(path, content, keepBom, expectStamp);
}

export function statFile(path: string): Promise<FileStat> {
  if (!isDesktop()) return Promise.resolve({ exists: true, mtimeMs: 0, size: 0 });
  return invokeCommand<FileStat>('stat_file', argsOf({ path }));
}

export function listDir(path: string): Promise<DirEntry[]> {
  return invokeCommand<DirEntry[]>('list_dir', argsOf({ path }));
}

export function createDir(path: string): Promise<null> {
  return invokeCommand<null>('create_dir', argsOf({ path }));
}

export function renamePath(from: string, to: string): Promise<null> {
  return invokeCommand<null>('rename_path', argsOf({ from, to }));
}

export function createTextFile(path: string): Promise<null> {
  return invokeCommand<null>('create_text_file', argsOf({ path }));
}

/** "trash", or "permanent" when the trash refused a file and it was removed
 *  for good. With `allowPermanent` false nothing is removed for good: the
 *  answer is then "trashRefused". */
export function deleteToTrash(path: string, allowPermanent?: boolean): Promise<'trash' | 'permanent' | 'trashRefused'> {
  return invokeCommand<'trash' | 'permanent' | 'trashRefused'>('delete_to_trash', argsOf({ path, allowPermanent }));
}

export function revealInExplorer(path: string): Promise<null> {
  return invokeCommand<null>('reveal_in_explorer', argsOf({ path }));
}

export function workspaceSearch(root: string, query: string, caseSensitive: boolean): Promise<SearchFile[]> {
  return invokeCommand<SearchFile[]>('workspace_search', argsOf({ root, query, caseSensitive }));
}

export function dbPrefGet(key: string): Promise<string | null> {
  return invokeCommand<string | null>('db_pref_get', argsOf({ key }));
}

export function dbPrefSet(key: string, value: string): Promise<null> {
  return invokeCommand<null>('db_pref_set', argsOf({ key, value }));
}

export function dbRecentAdd(path: string, name: string, openedAt: number): Promise<null> {
  return invokeCommand<null>('db_recent_add', argsOf({ path, name, openedAt }));
}

export function dbRecentList(): Promise<RecentFile[]> {
  return invokeCommand<RecentFile[]>('db_recent_list');
}

export function dbRecentRemove(path: string): Promise<null> {
  return invokeCommand<null>('db_recent_remove', argsOf({ path }));
}

export function dbWorkspaceAdd(path: string, openedAt: number): Promise<null> {
  return invokeCommand<null>('db_workspace_add', argsOf({ path, openedAt }));
}

/** Sends the five fields of the draft; other fields of the entry stay home. */
export function dbRecoverySave(entry: {
  docKey: string;
  path?: string | null;
  title: string;
  content: string;
  updatedAt: number;
}): Promise<null> {
  const { docKey, path, title, content, updatedAt } = entry;
  return invokeCommand<null>('db_recovery_save', argsOf({ docKey, path, title, content, updatedAt }));
}

export function dbRecoveryList(): Promise<RecoveryEntry[]> {
  return invokeCommand<RecoveryEntry[]>('db_recovery_list');
}

export function dbRecoveryDelete(docKey: string): Promise<null> {
  return invokeCommand<null>('db_recovery_delete', argsOf({ docKey }));
}

export function copyToAssets(source: string, docPath: string): Promise<string> {
  return invokeCommand<string>('copy_to_assets', argsOf({ source, docPath }));
}

export function saveBytesToAssets(docPath: string, fileName: string, base64: string): Promise<string> {
  return invokeCommand<string>('save_bytes_to_assets', argsOf({ docPath, fileName, base64 }));
}

export function readFileBase64(path: string): Promise<string> {
  return invokeCommand<string>('read_file_base64', argsOf({ path }));
}

/** The file's bytes, decoded from the Base64 reply. */
export async function readFileBytes(path: string): Promise<ArrayBuffer> {
  const b64 = await readFileBase64(path);
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes.buffer;
}

export function s3TestConnection(config: S3Config): Promise<string> {
  return invokeCommand<string>('s3_test_connection', argsOf({ config }));
}

export function s3UploadImage(config: S3Config, filePath: string, fileName: string): Promise<string> {
  return invokeCommand<string>('s3_upload_image', argsOf({ config, filePath, fileName }));
}

export function s3UploadBase64(config: S3Config, base64: string, fileName: string): Promise<string> {
  return invokeCommand<string>('s3_upload_base64', argsOf({ config, base64, fileName }));
}

/** Where the S3 secret key of these settings is kept: the system's credential store or, without one, memory for this run. */
export interface S3SecretStatus {
  stored: boolean;
  where: 'keyring' | 'memory' | null;
}

/** Keeps `config.secretKey` in the credential store under endpoint, bucket and access key. */
export function s3SecretStore(config: S3Config): Promise<S3SecretStatus> {
  return invokeCommand<S3SecretStatus>('s3_secret_store', argsOf({ config }));
}

export function s3SecretStatus(config: S3Config): Promise<S3SecretStatus> {
  return invokeCommand<S3SecretStatus>('s3_secret_status', argsOf({ config }));
}

export function s3SecretClear(config: S3Config): Promise<null> {
  return invokeCommand<null>('s3_secret_clear', argsOf({ config }));
}

/** What the system clipboard holds, read by the host: each kind null when it
 *  offers none; `image` is the picture as PNG in Base64. */
export interface HostClipboard {
  text: string | null;
  html: string | null;
  image: string | null;
}

export function clipboardRead(): Promise<HostClipboard> {
  return invokeCommand<HostClipboard>('clipboard_read');
}

/** Puts the text on the system clipboard, with the HTML beside it when given. */
export function clipboardWrite(text: string, html?: string): Promise<null> {
  return invokeCommand<null>('clipboard_write', argsOf({ text, html }));
}

/** The local files of the last drop from another program, which the web view
 *  hands the page as hidden addresses; each drop is answered once. */
export function takeDroppedFiles(): Promise<string[]> {
  return invokeCommand<string[]>('take_dropped_files');
}

export function gitStatus(root: string): Promise<GitStatus> {
  return invokeCommand<GitStatus>('git_status', argsOf({ root }));
}

export function gitInitRepo(root: string, remoteUrl: string, branch: string): Promise<GitStatus> {
  return invokeCommand<GitStatus>('git_init_repo', argsOf({ root, remoteUrl, branch }));
}

export function gitSetRemote(root: string, remoteUrl: string): Promise<GitStatus> {
  return invokeCommand<GitStatus>('git_set_remote', argsOf({ root, remoteUrl }));
}

/** A `scheduled` sync does not rebase again onto a conflict that stands unchanged. */
export function gitSyncNow(root: string, message: string, scheduled?: boolean): Promise<SyncResult> {
  return invokeCommand<SyncResult>('git_sync_now', argsOf({ root, message, scheduled: scheduled || undefined }));
}

export function takePendingOpenFiles(): Promise<string[]> {
  return invokeCommand<string[]>('take_pending_open_files');
}

export function registerFileAssociation(): Promise<string> {
  return invokeCommand<string>('register_file_association');
}

// ---- native dialogs -------------------------------------------------------

/** The print dialog of the window's page: the host's system print dialog on
 *  the desktop, the browser's own otherwise. */
export async function printPage(): Promise<void> {
  // A test's stand-in of the global may lack print.
  const print = hostWindow()?.print as ShellWindow['print'] | undefined;
  if (print) {
    await hostWindow()!.print();
    return;
  }
  window.print();
}

async function openDialog(opts: { directory: boolean; filters?: DialogFilter[] }): Promise<string | null> {
  if (!isDesktop()) return null;
  const dialog = await loadDialog();
  const options: { multiple: boolean; directory: boolean; filters?: DialogFilter[] } = {
    multiple: false,
    directory: opts.directory,
  };
  if (opts.filters) options.filters = opts.filters;
  const picked = await dialog.open(options);
  return typeof picked === 'string' ? picked : null;
}

async function saveDialog(defaultPath: string | undefined, filters: DialogFilter[]): Promise<string | null> {
  if (!isDesktop()) return null;
  const dialog = await loadDialog();
  const options: { defaultPath?: string; filters: DialogFilter[] } = { filters };
  if (defaultPath !== undefined) options.defaultPath = defaultPath;
  const picked = await dialog.save(options);
  return typeof picked === 'string' ? picked : null;
}

export const MARKDOWN_OPEN_FILTERS: DialogFilter[] = [
  { name: 'Markdown', extensions: ['md', 'markdown'] },
  { name: '文本文件', extensions: ['txt'] },
  { name: '全部文件', extensions: ['*'] },
];

export function pickMarkdownFile(): Promise<string | null> {
  return openDialog({ directory: false, filters: MARKDOWN_OPEN_FILTERS });
}

/** The path exactly as the dialog gives it; no extension is added here. */
export function pickMarkdownSavePath(defaultPath?: string): Promise<string | null> {
  return saveDialog(defaultPath, [{ name: 'Markdown', extensions: ['md'] }]);
}

export function pickFolder(): Promise<string | null> {
  return openDialog({ directory: true });
}

export function pickFile(filters: DialogFilter[]): Promise<string | null> {
  return openDialog({ directory: false, filters });
}

export function pickImageFile(): Promise<string | null> {
  return pickFile([{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp'] }]);
}

export function pickAnyFile(): Promise<string | null> {
  return pickFile([{ name: '全部文件', extensions: ['*'] }]);
}

export function pickHtmlSavePath(defaultPath?: string): Promise<string | null> {
  return saveDialog(defaultPath, [{ name: 'HTML', extensions: ['html', 'htm'] }]);
}

export function pickImportFile(): Promise<string | null> {
  return openDialog({ directory: false, filters: [{ name: '可导入文件', extensions: ['html', 'htm', 'docx'] }] });
}

// ---- browser replacements (web fallback mode) -----------------------------

// A file input that is never placed in the page, clicked at once. Resolves
// with the chosen file, or null when the choice is cancelled.
function pickBrowserFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    let settled = false;
    const finish = (f: File | null) => {
      if (settled) return;
      settled = true;
      resolve(f);
    };
    input.addEventListener('change', () => finish(input.files && input.files.length ? input.files[0] : null));
    input.addEventListener('cancel', () => finish(null));
    input.click();
  });
}

function readAs(file: File, kind: 'text' | 'dataUrl' | 'buffer'): Promise<string | ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string | ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error('读取文件失败'));
    if (kind === 'text') reader.readAsText(file, 'utf-8');
    else if (kind === 'dataUrl') reader.readAsDataURL(file);
    else reader.readAsArrayBuffer(file);
  });
}

export async function browserPickMarkdown(): Promise<BrowserMarkdownPick | null> {
  const file = await pickBrowserFile('.md,.markdown,.txt,text/plain,text/markdown');
  if (!file) return null;
  return { name: file.name, content: (await readAs(file, 'text')) as string };
}

export async function browserPickImage(): Promise<BrowserImagePick | null> {
  const file = await pickBrowserFile('image/*');
  if (!file) return null;
  try {
    return { name: file.name, dataUrl: (await readAs(file, 'dataUrl')) as string };
  } catch {
    return null;
  }
}

export async function browserPickImportFile(): Promise<BrowserImportPick | null> {
  const file = await pickBrowserFile('.html,.htm,.docx');
  if (!file) return null;
  return browserImportPickOf(file);
}

/** A Word file gives its bytes, anything else its UTF-8 text. */
export async function browserImportPickOf(file: File): Promise<BrowserImportPick> {
  if (file.name.toLowerCase().endsWith('.docx')) {
    return { name: file.name, buffer: (await readAs(file, 'buffer')) as ArrayBuffer };
  }
  return { name: file.name, text: (await readAs(file, 'text')) as string };
}

export function downloadText(fileName: string, text: string, type = 'text/markdown;charset=utf-8'): void {
  const blob = new Blob([text], { type });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.click();
  URL.revokeObjectURL(url);
}

/** The Base64 part of the file's data URL. */
export function fileToBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const s = String(reader.result ?? '');
      const comma = s.indexOf(',');
      resolve(comma >= 0 ? s.slice(comma + 1) : '');
    };
    reader.onerror = () => reject(reader.error ?? new Error('读取文件失败'));
    reader.readAsDataURL(file);
  });
}
