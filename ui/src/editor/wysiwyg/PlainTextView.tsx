// A document the editor cannot show, opened read-only as its plain text, under
// a notice that says why. Nothing here can change the text. The text is laid
// out a few pieces per step, with the page free in between.
import { useEffect, useMemo, useState } from 'react';
import { TOO_COMPLEX_NOTICE } from './parsedDocument';
import { plainTextPieces } from './plainTextPieces';
import './plainTextView.css';

const PIECES_PER_STEP = 2;

export function PlainTextView({ text }: { text: string }) {
  const pieces = useMemo(() => plainTextPieces(text), [text]);
  const [shown, setShown] = useState(Math.min(pieces.length, PIECES_PER_STEP));
  const complete = shown >= pieces.length;
  useEffect(() => {
    if (complete) return;
    const t = setTimeout(() => setShown((n) => Math.min(pieces.length, n + PIECES_PER_STEP)), 0);
    return () => clearTimeout(t);
  }, [shown, complete, pieces]);
  return (
    <div className="plain-text-view" data-complete={complete ? 'true' : 'false'}>
      <div className="plain-text-notice" role="status">
        {TOO_COMPLEX_NOTICE}
      </div>
      <div className="plain-text-body" aria-readonly="true" tabIndex={0}>
        {pieces.slice(0, shown).map((p, i) => (
          <div key={i}>{p}</div>
        ))}
      </div>
    </div>
  );
}
