// Counts the renders of the window's main components on the page global
// `__vantorelRenders` (component name → renders), so a test driving the real
// window can tell which components a keystroke or a cursor move rendered.

declare global {
  interface Window {
    __vantorelRenders?: Record<string, number>;
  }
}

export function countRender(name: string): void {
  const counts = (window.__vantorelRenders ??= {});
  counts[name] = (counts[name] ?? 0) + 1;
}
