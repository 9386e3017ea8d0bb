// Reads the headings of a large document away from the page's thread.
import { extractOutline } from '../editor/tabs';

self.onmessage = (e: MessageEvent<{ id: number; text: string }>) => {
  (self as unknown as Worker).postMessage({ id: e.data.id, outline: extractOutline(e.data.text) });
};
