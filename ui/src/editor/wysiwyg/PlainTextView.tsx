// A document the editor cannot show, opened read-only as its plain text, under
// a notice that says why. Nothing here can change the text.
import { TOO_COMPLEX_NOTICE } from './parsedDocument';
import './plainTextView.css';

export function PlainTextView({ text }: { text: string }) {
  return (
    <div className="plain-text-view">
      <div className="plain-text-notice" role="status">
        {TOO_COMPLEX_NOTICE}
      </div>
      <pre className="plain-text-body" aria-readonly="true" tabIndex={0}>
        {text}
      </pre>
    </div>
  );
}
