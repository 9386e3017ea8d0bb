// The notice at the bottom right: one at a time, replaced at once by a newer
// one, removed 6 s after it was shown unless a newer text replaced it.
import { useCallback, useRef, useState } from 'react';

export const NOTICE_MS = 6000;

export function useNotice(): [string | null, (text: string) => void] {
  const [notice, setNotice] = useState<string | null>(null);
  const shown = useRef<string | null>(null);
  const showNotice = useCallback((text: string) => {
    shown.current = text;
    setNotice(text);
    window.setTimeout(() => {
      if (shown.current === text) {
        shown.current = null;
        setNotice(null);
      }
    }, NOTICE_MS);
  }, []);
  return [notice, showNotice];
}
