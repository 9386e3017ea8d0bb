// The headings of the active document for the outline page. A small
// document's headings are read at once; a large one's are read in slices
// with a painted frame between them, so opening or editing it never holds the
// page for long. A reading that finds the headings already shown keeps the
// array shown, so the sidebar does not render for it.
import { useEffect, useMemo, useRef, useState } from 'react';
import { nextFrame } from '../editor/nextFrame';
import { extractOutline, readOutlineInSlices, type OutlineItem } from './outlineReader';
import { keepOutline } from './outlineRows';

export const OUTLINE_IN_SLICES_FROM = 256 * 1024;

export function useOutline(text: string | null, empty: OutlineItem[]): OutlineItem[] {
  const large = text !== null && text.length >= OUTLINE_IN_SLICES_FROM;
  const small = useMemo(() => (text === null || large ? null : extractOutline(text)), [text, large]);
  const [fromSlices, setFromSlices] = useState<OutlineItem[] | null>(null);
  useEffect(() => {
    if (!large || text === null) return;
    let cancelled = false;
    // The first slice waits for a frame too: the text arrives with the
    // render of an edit, and that edit's frame comes first.
    void nextFrame().then(async () => {
      if (cancelled) return;
      const outline = await readOutlineInSlices(text, nextFrame, () => cancelled);
      // An answer with the headings already shown leaves the state, so nothing renders.
      if (outline && !cancelled) setFromSlices((shown) => keepOutline(shown, outline));
    });
    return () => {
      cancelled = true;
    };
  }, [large, text]);
  // Until the reading ends, the headings of the text last read stay.
  const fresh = small ?? (large && fromSlices ? fromSlices : empty);
  const shown = useRef<OutlineItem[] | null>(null);
  shown.current = keepOutline(shown.current, fresh);
  return shown.current;
}
