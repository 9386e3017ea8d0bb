// The parse worker: turns Markdown text into its syntax tree off the page's
// thread. Once loaded it reads a short page to compile the reader's code,
// says "ready", then answers each request in turn,
// saying when it takes each one up (its budget counts from then).
import { startedMessage } from '../../workers/budgetedWorker';
import { answerParseRequest, warmUpParser, type ParseRequest } from './markdownTree';

interface WorkerScope {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent<ParseRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (e) => {
  scope.postMessage(startedMessage(e.data.id));
  scope.postMessage(answerParseRequest(e.data));
};
warmUpParser();
scope.postMessage({ ready: true });
