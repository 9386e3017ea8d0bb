// The page's own writes of documents: writes to one file run one after
// another, and each remembers the file's state right after it, so that the
// watch for outside changes never takes the page's own save for another
// program's change.
import { normalizePath } from '../bridge/paths';
import type { FileStat } from '../bridge/platform';
import type { FileStamp } from '../editor/documents';

export interface WriteBridge {
  writeTextFile(path: string, content: string, keepBom: boolean): Promise<void>;
  statFile(path: string): Promise<FileStat>;
}

export interface OwnWrites {
  /** The bridge's write, serialised per file and remembered. */
  writeTextFile(path: string, content: string, keepBom: boolean): Promise<void>;
  /** A write of this file is queued or running. */
  isWriting(path: string): boolean;
  /** The file's state after the page's last write of it. */
  lastWritten(path: string): FileStamp | undefined;
}

export const sameStamp = (a: FileStamp | undefined, b: FileStamp | undefined): boolean =>
  !!a && !!b && a.mtimeMs === b.mtimeMs && a.size === b.size;

export function createOwnWrites(bridge: WriteBridge): OwnWrites {
  const queues = new Map<string, Promise<unknown>>();
  const busy = new Map<string, number>();
  const written = new Map<string, FileStamp>();

  return {
    writeTextFile(path, content, keepBom) {
      const key = normalizePath(path);
      busy.set(key, (busy.get(key) ?? 0) + 1);
      const run = async () => {
        try {
          await bridge.writeTextFile(path, content, keepBom);
          const st = await bridge.statFile(path).catch(() => null);
          if (st?.exists) written.set(key, { mtimeMs: st.mtimeMs, size: st.size });
        } finally {
          const n = (busy.get(key) ?? 1) - 1;
          if (n > 0) busy.set(key, n);
          else busy.delete(key);
        }
      };
      const prev = queues.get(key) ?? Promise.resolve();
      const mine = prev.then(run, run);
      const tail = mine.catch(() => undefined);
      queues.set(key, tail);
      void tail.then(() => {
        if (queues.get(key) === tail) queues.delete(key);
      });
      return mine;
    },
    isWriting: (path) => busy.has(normalizePath(path)),
    lastWritten: (path) => written.get(normalizePath(path)),
  };
}
