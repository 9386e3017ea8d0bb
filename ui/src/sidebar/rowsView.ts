// The scroller a windowed list of rows lies in, and the moments its drawn
// rows may have to change: the scroller scrolled or changed size, or the
// content in it changed height (a folder above a long one opened, a listing
// came). Lists nested at any depth inside the scroller listen to one view.
import { createContext, useEffect, useState } from 'react';

export interface RowsView {
  /** The scroller, once it is in the page. */
  scroller(): HTMLElement | null;
  /** Listens for scrolls and size changes; returns the way to stop. */
  subscribe(listener: () => void): () => void;
}

export const RowsViewContext = createContext<RowsView | null>(null);

/**
 * A view over the scroller `scroller` and the content element `content`
 * inside it (refs the caller's elements fill). Listening starts when both
 * are in the page.
 */
export function useRowsView(
  scroller: { current: HTMLElement | null },
  content: { current: HTMLElement | null },
): RowsView {
  const [view] = useState(() => {
    const listeners = new Set<() => void>();
    return {
      listeners,
      view: {
        scroller: () => scroller.current,
        subscribe(listener: () => void) {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
      } satisfies RowsView,
    };
  });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const tell = () => {
      for (const listener of [...view.listeners]) listener();
    };
    el.addEventListener('scroll', tell, { passive: true });
    let sizes: ResizeObserver | null = null;
    if (typeof ResizeObserver !== 'undefined') {
      sizes = new ResizeObserver(tell);
      sizes.observe(el);
      if (content.current) sizes.observe(content.current);
    }
    return () => {
      el.removeEventListener('scroll', tell);
      sizes?.disconnect();
    };
  }, [view, scroller, content]);
  return view.view;
}
