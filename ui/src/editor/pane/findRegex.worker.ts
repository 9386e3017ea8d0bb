// The regular-expression search of find and replace, off the page's thread:
// a pattern that backtracks without end holds up only this worker, which the
// page ends when its time is up. It says "ready" once loaded.
import type { FindOptions } from './findEngine';
import { compileFind, runRegex, type Span } from './findText';

export interface RegexRequest {
  id: number;
  text: string;
  query: string;
  opts: FindOptions;
}

export type RegexReply = { id: number; ok: true; spans: Span[] } | { id: number; ok: false; message: string };

interface WorkerScope {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent<RegexRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (e) => {
  const { id, text, query, opts } = e.data;
  let reply: RegexReply;
  try {
    reply = { id, ok: true, spans: runRegex(text, compileFind(query, opts)) };
  } catch (err) {
    reply = { id, ok: false, message: err instanceof Error ? err.message : String(err) };
  }
  scope.postMessage(reply);
};
scope.postMessage({ ready: true });
