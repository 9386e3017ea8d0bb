// The headings of the active document for the outline page. A large
// document's headings are read in a worker, so opening or editing it never
// holds the page's thread; a small one's are read at once.
import { useEffect, useMemo, useRef, useState } from 'react';
import { extractOutline, type OutlineItem } from '../editor/tabs';
import { keepOutline } from './outlineRows';

export const OUTLINE_IN_WORKER_FROM = 256 * 1024;

let worker: Worker | null = null;
let nextId = 0;
const waiting = new Map<number, (outline: OutlineItem[]) => void>();

function outlineWorker(): Worker {
  if (!worker) {
    worker = new Worker(new URL('./outline.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (e: MessageEvent<{ id: number; outline: OutlineItem[] }>) => {
      waiting.get(e.data.id)?.(e.data.outline);
      waiting.delete(e.data.id);
    };
  }
  return worker;
}

export function useOutline(text: string | null, empty: OutlineItem[]): OutlineItem[] {
  const large = text !== null && text.length >= OUTLINE_IN_WORKER_FROM && typeof Worker === 'function';
  const small = useMemo(() => (text === null || large ? null : extractOutline(text)), [text, large]);
  const [fromWorker, setFromWorker] = useState<OutlineItem[] | null>(null);
  useEffect(() => {
    if (!large || text === null) return;
    const id = ++nextId;
    // An answer with the headings already shown leaves the state, so nothing renders.
    waiting.set(id, (outline) => setFromWorker((shown) => keepOutline(shown, outline)));
    outlineWorker().postMessage({ id, text });
    return () => {
      waiting.delete(id);
    };
  }, [large, text]);
  // Until the worker answers, the headings of the text it last read stay.
  const fresh = small ?? (large && fromWorker ? fromWorker : empty);
  // The same headings read again give the array shown before, so the sidebar
  // is not rendered for a pause in typing that changed none of them.
  const shown = useRef<OutlineItem[] | null>(null);
  shown.current = keepOutline(shown.current, fresh);
  return shown.current;
}
