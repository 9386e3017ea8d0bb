// The page's own writes of documents: writes to one file run one after
// another, and each remembers the file's state right after it, so that the
// watch for outside changes never takes the page's own save for another
// program's change. A write may name the state of the file it means to
// replace; the host then refuses to write over anything else.
import { normalizePath } from '../bridge/paths';
import type { FileStat, GuardedWrite } from '../bridge/platform';
import { stampOf, type FileStamp } from '../editor/documents';

export { stampOf };

export interface WriteBridge {
  writeTextFile(path: string, content: string, keepBom: boolean): Promise<void>;
  /** Writes only over the file whose stamp is `expectStamp` (or none). */
  writeTextFileIfUnchanged?(path: string, content: string, keepBom: boolean, expectStamp: string): Promise<GuardedWrite>;
  statFile(path: string): Promise<FileStat>;
}

export interface OwnWrites {
  /** The bridge's write, serialised per file and remembered. */
  writeTextFile(path: string, content: string, keepBom: boolean): Promise<void>;
  /** The same, writing only over the file last seen in the state `expectStamp`. */
  writeTextFileIfUnchanged(path: string, content: string, keepBom: boolean, expectStamp: string): Promise<GuardedWrite>;
  /** A write of this file is queued or running. */
  isWriting(path: string): boolean;
  /** The file's state after the page's last write of it. */
  lastWritten(path: string): FileStamp | undefined;
}

/** The one rule for "the file is as it was": the host's stamp (identity, size,
 *  modification and change time to the nanosecond) when both states have
 *  one, else modification time and size. */
export const sameStamp = (a: FileStamp | undefined, b: FileStamp | undefined): boolean => {
  if (!a || !b) return false;
  if (a.stamp && b.stamp) return a.stamp === b.stamp;
  return a.mtimeMs === b.mtimeMs && a.size === b.size;
};

export function createOwnWrites(bridge: WriteBridge): OwnWrites {
  const queues = new Map<string, Promise<unknown>>();
  const busy = new Map<string, number>();
  const written = new Map<string, FileStamp>();

  function inTurn<T>(path: string, write: () => Promise<T>, after: (result: T) => Promise<FileStat | null>): Promise<T> {
    const key = normalizePath(path);
    busy.set(key, (busy.get(key) ?? 0) + 1);
    const run = async () => {
      try {
        const result = await write();
        const st = await after(result).catch(() => null);
        if (st?.exists) written.set(key, stampOf(st));
        return result;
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
  }

  return {
    writeTextFile: (path, content, keepBom) =>
      inTurn(
        path,
        () => bridge.writeTextFile(path, content, keepBom),
        () => bridge.statFile(path),
      ),
    writeTextFileIfUnchanged: (path, content, keepBom, expectStamp) =>
      inTurn(
        path,
        async (): Promise<GuardedWrite> => {
          if (bridge.writeTextFileIfUnchanged) return bridge.writeTextFileIfUnchanged(path, content, keepBom, expectStamp);
          await bridge.writeTextFile(path, content, keepBom);
          return { written: true, stat: await bridge.statFile(path) };
        },
        async (r) => (r.written ? r.stat : null),
      ),
    isWriting: (path) => busy.has(normalizePath(path)),
    lastWritten: (path) => written.get(normalizePath(path)),
  };
}
