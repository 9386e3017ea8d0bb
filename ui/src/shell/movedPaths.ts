// Where a path is after an entry of the workspace moved from `from` to `to`:
// the entry itself and everything below it follow; anything else (also a
// sibling that merely shares the name as a prefix) does not. Compared with
// backslashes as slashes and letter case kept; the new path keeps the
// separators `to` was given with.
import { toSlashes } from '../bridge/paths';

export function movedPath(path: string, from: string, to: string): string | null {
  const p = toSlashes(path);
  const f = toSlashes(from);
  if (p === f) return to;
  if (!p.startsWith(f + '/')) return null;
  const moved = toSlashes(to) + p.slice(f.length);
  return to.includes('\\') ? moved.replace(/\//g, '\\') : moved;
}

/** The path is the entry or lies below it (same comparison as `movedPath`). */
export function isAtOrBelow(path: string, entry: string): boolean {
  const p = toSlashes(path);
  const e = toSlashes(entry);
  return p === e || p.startsWith(e + '/');
}
