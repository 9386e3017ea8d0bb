// The window, event and web-view facilities of the desktop shell's page global.
// Absent in a plain browser (web fallback mode), where every accessor gives null.
import type { ShellEvent, ShellWindow } from '../bridge/pageGlobal';

export type { ShellEvent, ShellWindow };

export function shellWindow(): ShellWindow | null {
  if (typeof window === 'undefined') return null;
  return window.__VANTOREL_SHELL__?.window ?? null;
}

export function shellEvents(): ShellEvent | null {
  if (typeof window === 'undefined') return null;
  return window.__VANTOREL_SHELL__?.event ?? null;
}
