// The window, event and web-view facilities of the desktop shell's page global.
// Absent in a plain browser (web fallback mode), where every accessor gives null.
import { hostEvents, hostWindow } from '../bridge/platform';
import type { ShellEvent, ShellWindow } from '../bridge/pageGlobal';

export type { ShellEvent, ShellWindow };

export function shellWindow(): ShellWindow | null {
  return hostWindow();
}

export function shellEvents(): ShellEvent | null {
  return hostEvents();
}
