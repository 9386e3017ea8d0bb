// Word import off the page's thread: the file is unpacked and converted to
// HTML, and the HTML to Markdown, here, so that the window answers while a
// large document converts. There is no DOM in a worker: the HTML is parsed
// with a script-only one. It says "ready" once loaded.
import domino from '@mixmark-io/domino';
import { docxToMarkdown } from './convert';
import { docxFailureText } from './docxErrors';

export interface DocxRequest {
  id: number;
  bytes: ArrayBuffer;
}

export type DocxReply = { id: number; ok: true; markdown: string } | { id: number; ok: false; message: string };

interface WorkerScope {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent<DocxRequest>) => void) | null;
}

const parseInert = (html: string) => domino.createDocument(html) as unknown as Document;

const scope = self as unknown as WorkerScope;
scope.onmessage = async (e) => {
  const { id, bytes } = e.data;
  let reply: DocxReply;
  try {
    reply = { id, ok: true, markdown: await docxToMarkdown(bytes, parseInert) };
  } catch (err) {
    reply = { id, ok: false, message: docxFailureText(err) };
  }
  scope.postMessage(reply);
};
scope.postMessage({ ready: true });
