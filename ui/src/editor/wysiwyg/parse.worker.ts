// The parse worker: turns Markdown text into its syntax tree off the page's
// thread. It says "ready" once loaded, then answers each request in turn.
import { answerParseRequest, type ParseRequest } from './markdownTree';

interface WorkerScope {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent<ParseRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (e) => scope.postMessage(answerParseRequest(e.data));
scope.postMessage({ ready: true });
