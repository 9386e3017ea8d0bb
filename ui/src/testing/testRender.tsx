// Rendering helpers for component tests under jsdom.
import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { loadEditorCode } from '../editor/editorCode';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The window loads the editor's code after its first frame; components under
// test find it loaded, as they would a moment after start-up.
await loadEditorCode();

export interface Rendered {
  container: HTMLElement;
  rerender(el: ReactElement): void;
  unmount(): void;
}

const mounted: Rendered[] = [];

export function render(el: ReactElement): Rendered {
  const container = document.createElement('div');
  document.body.appendChild(container);
  let root: Root;
  act(() => {
    root = createRoot(container);
    root.render(el);
  });
  const r: Rendered = {
    container,
    rerender: (next) => act(() => root.render(next)),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
  mounted.push(r);
  return r;
}

export function cleanup(): void {
  while (mounted.length) mounted.pop()!.unmount();
}

/** Lets pending promises and effects settle. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await act(async () => Promise.resolve());
}

export function fire(target: EventTarget, type: string, init: Record<string, unknown> = {}): void {
  act(() => {
    let ev: Event;
    if (type.startsWith('key')) ev = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
    else if (type === 'click' || type.startsWith('mouse') || type === 'contextmenu')
      ev = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
    else ev = new Event(type, { bubbles: true, cancelable: true });
    target.dispatchEvent(ev);
  });
}

export function byText(root: ParentNode, selector: string, text: string): HTMLElement {
  const el = [...root.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent?.trim() === text);
  if (!el) throw new Error(`no ${selector} with text ${text}`);
  return el;
}
