// How many images of the active document still wait for an upload, for the
// status bar's button. Counted a moment after the text stops changing, never
// on the path of a keystroke.
import { useEffect, useRef, useState } from 'react';
import { activeTab, type TabsAction, type TabsState } from '../editor/tabs';
import type { Store } from '../shell/store';
import { needsUpload } from './classify';

// ![alt](target "title"): the target runs to white space or ")".
const MARKDOWN_IMAGE = /!\[[^\]\n]*\]\(([^\s)]+)(?:\s+"[^"\n]*")?\s*\)/g;
// The sized form the editor writes: <img src="..." ...>.
const HTML_IMAGE = /<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;

/**
 * The number of distinct image sources of the text that are local files or
 * inline data. Sized images (written as HTML image tags) count as well, as
 * the batch upload takes them too. Nothing in source mode.
 */
export function pendingImageCount(markdown: string | null, sourceMode: boolean): number {
  if (markdown === null || markdown === '' || sourceMode) return 0;
  const pending = new Set<string>();
  for (const m of markdown.matchAll(MARKDOWN_IMAGE)) if (needsUpload(m[1])) pending.add(m[1]);
  for (const m of markdown.matchAll(HTML_IMAGE)) {
    const src = m[1] ?? m[2] ?? '';
    if (needsUpload(src)) pending.add(src);
  }
  return pending.size;
}

export const PENDING_RECOUNT_MS = 500;

/** The active tab's pending count, recounted once its text has rested. */
export function usePendingImages(tabs: Store<TabsState, TabsAction>, sourceMode: boolean): number {
  const [count, setCount] = useState(0);
  const shown = useRef(0);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let seen: { id: string | null; content: string | null } | null = null;
    const recount = () => {
      timer = null;
      const tab = activeTab(tabs.getState());
      const n = pendingImageCount(tab?.content ?? null, sourceMode);
      // An unchanged count renders nothing.
      if (n === shown.current) return;
      shown.current = n;
      setCount(n);
    };
    const onChange = () => {
      const tab = activeTab(tabs.getState());
      const now = { id: tab?.id ?? null, content: tab?.content ?? null };
      if (seen && now.id === seen.id && now.content === seen.content) return;
      const switched = !seen || now.id !== seen.id;
      seen = now;
      if (timer !== null) clearTimeout(timer);
      // Another tab is counted at once; typing waits until it rests.
      timer = setTimeout(recount, switched ? 0 : PENDING_RECOUNT_MS);
    };
    onChange();
    const unsubscribe = tabs.subscribe(onChange);
    return () => {
      unsubscribe();
      if (timer !== null) clearTimeout(timer);
    };
  }, [tabs, sourceMode]);
  return count;
}
