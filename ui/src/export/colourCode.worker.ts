// The export's colouring worker: colours the code blocks of the grammars it is
// given and keeps them compiled for the next export.
import { colourBlocks, type ColourRequest } from './colourCode';

interface WorkerScope {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent<ColourRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (e) => void colourBlocks(e.data).then((reply) => scope.postMessage(reply));
