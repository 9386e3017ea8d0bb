// Which folder of the tree may take a dragged entry.
import type { DirEntry } from '../bridge/platform';
import { isInside, parentDir, samePath } from '../bridge/paths';

/** Refuses the entry's own folder, the entry itself, and, for a folder, any
 *  folder inside it. */
export function canMoveEntry(entry: DirEntry, target: string): boolean {
  if (samePath(parentDir(entry.path), target)) return false;
  if (samePath(entry.path, target)) return false;
  if (entry.isDir && isInside(target, entry.path)) return false;
  return true;
}
