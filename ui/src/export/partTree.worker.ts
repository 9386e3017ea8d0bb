// The export's reading worker: reads one part of a document at a time and
// answers its syntax tree, placed in the whole text.
import { readPart, type PartRequest } from './partTree';

interface WorkerScope {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent<PartRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (e) => scope.postMessage(readPart(e.data));
