// The regular-expression search of find and replace, off the page's thread:
// a pattern that backtracks without end holds up only this worker, which the
// page ends when its time is up. It says "ready" once loaded.
//
// The worker keeps the last text it was sent: the next pattern over the same
// text comes without it, so a long document is copied across once, not once
// per search.
import type { FindOptions } from './findEngine';
import { compileFind, runRegex, type Span } from './findText';

export interface RegexRequest {
  id: number;
  /** The text to search, or null for the one sent last under `textKey`. */
  text: string | null;
  textKey: number;
  query: string;
  opts: FindOptions;
}

/** `missing`: the worker does not hold the text of `textKey`; the request must come again with it. */
export type RegexReply =
  | { id: number; ok: true; spans: Span[] }
  | { id: number; ok: false; message: string }
  | { id: number; ok: false; missing: true };

interface WorkerScope {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent<RegexRequest>) => void) | null;
}

let held: { key: number; text: string } | null = null;

const scope = self as unknown as WorkerScope;
scope.onmessage = (e) => {
  const { id, text, textKey, query, opts } = e.data;
  if (text !== null) held = { key: textKey, text };
  if (!held || held.key !== textKey) {
    scope.postMessage({ id, ok: false, missing: true } satisfies RegexReply);
    return;
  }
  let reply: RegexReply;
  try {
    reply = { id, ok: true, spans: runRegex(held.text, compileFind(query, opts)) };
  } catch (err) {
    reply = { id, ok: false, message: err instanceof Error ? err.message : String(err) };
  }
  scope.postMessage(reply);
};
scope.postMessage({ ready: true });
