// The page global that the desktop host injects at document start into the top
// frame of its own pages. It is absent in a plain browser (web fallback mode).
// Pages must not hard-code the host's URI scheme.

export interface ShellDialogFilter {
  name: string;
  extensions: string[];
}

export interface ShellOpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: ShellDialogFilter[];
}

export interface ShellSaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: ShellDialogFilter[];
}

export interface ShellWebviewOptions {
  // Our index.html plus a query, e.g. "index.html?file=%2Fx%2Fa.md".
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  decorations?: boolean;
}

export interface ShellWindow {
  // This window's label: "main" or "doc-" followed by a number.
  readonly label: string;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  // The drag region's double-click.
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  // Call on mousedown in the drag region.
  startDragging(): Promise<void>;
  // Asks to close: runs the close-request listeners like the window's own close button.
  close(): Promise<void>;
  // Closes at once, without a close request.
  destroy(): Promise<void>;
  // The system print dialog for this window's page; true when it printed.
  print(): Promise<boolean>;
  // While at least one listener is registered, a close request (close button,
  // Alt+F4, close()) is cancelled and the listeners are called; the page then
  // calls destroy() itself. Returns the unlisten function.
  onCloseRequested(cb: () => void): () => void;
}

export interface ShellDialog {
  // Resolves with the chosen path, an array of paths (multiple), or null when cancelled.
  open(opts: ShellOpenDialogOptions): Promise<string | string[] | null>;
  // Resolves with the chosen path or null. A name without extension gets the
  // first filter's first extension.
  save(opts: ShellSaveDialogOptions): Promise<string | null>;
}

export interface ShellEvent {
  // Application events (e.g. "pending-open-files", payload null), delivered to
  // every listener in every window. Resolves with the unlisten function.
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
}

export interface ShellWebview {
  // Opens a new window showing our index.html with the query of opts.url.
  // label must match "doc-*".
  create(label: string, opts: ShellWebviewOptions): Promise<void>;
}

export interface VantorelShell {
  // One of the host's commands. Resolves with the reply's JSON value; rejects
  // with the message string (a string, not an Error).
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  window: ShellWindow;
  dialog: ShellDialog;
  event: ShellEvent;
  webview: ShellWebview;
}

declare global {
  interface Window {
    __VANTOREL_SHELL__?: VantorelShell;
  }
}

