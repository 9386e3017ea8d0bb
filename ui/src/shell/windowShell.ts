// The window, event and web-view facilities of the desktop shell's page global.
// Absent in a plain browser (web fallback mode), where every accessor gives null.

export interface ShellWindow {
  label: string;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  close(): Promise<void>;
  destroy(): Promise<void>;
  onCloseRequested(cb: () => void): () => void;
}

export interface ShellEvents {
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
}

interface ShellGlobal {
  window?: ShellWindow;
  event?: ShellEvents;
}

function shell(): ShellGlobal | null {
  if (typeof window === 'undefined') return null;
  const s = (window as unknown as { __VANTOREL_SHELL__?: ShellGlobal }).__VANTOREL_SHELL__;
  return s ?? null;
}

export function shellWindow(): ShellWindow | null {
  return shell()?.window ?? null;
}

export function shellEvents(): ShellEvents | null {
  return shell()?.event ?? null;
}
