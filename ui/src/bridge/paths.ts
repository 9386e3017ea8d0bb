// Path helpers. Paths are plain text in the form the host and the native
// dialogs give them (drive letters, backslashes, UNC paths, Unix paths). None
// of these touch the disk or resolve "." and "..".
//
// `normalizePath` and the functions built on it give the comparison rule of
// the whole interface (draft keys, git keys, file tree identity). The
// controller's helpers at the end (`joinPath`, `sameSlashPath`, `dirOf`) never
// fold letter case or trailing separators.

/** The last non-empty segment, or the path itself when it has none. */
export function baseName(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/').filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : path;
}

export function toSlashes(path: string): string {
  return path.replace(/\\/g, '/');
}

/** The comparison form: slashes, no trailing slash, lower case for drive and UNC paths. */
export function normalizePath(path: string): string {
  const p = path.replace(/\\/g, '/').replace(/\/+$/, '');
  if (/^[A-Za-z]:/.test(p) || p.startsWith('//')) return p.toLowerCase();
  return p;
}

export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return normalizePath(a) === normalizePath(b);
}

/** Strictly inside: a folder is not inside itself, nor is a sibling sharing its prefix. */
export function isInside(path: string, folder: string): boolean {
  return normalizePath(path).startsWith(normalizePath(folder) + '/');
}

function lastSep(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

/** The containing folder; a drive root and the root stay folders. */
export function parentDir(path: string): string {
  const i = lastSep(path);
  const cut = i >= 0 ? path.slice(0, i) : path;
  if (/^[A-Za-z]:$/.test(cut)) return cut + '/';
  if (cut === '' && path.startsWith('/')) return '/';
  return cut;
}

/** Joins with the folder's own separator (a backslash when it holds one). */
export function joinPath(folder: string, name: string): string {
  const sep = folder.includes('\\') ? '\\' : '/';
  return folder.replace(/[\\/]+$/, '') + sep + name;
}

/** Equal once backslashes are slashes; letter case and trailing separators count. */
export function sameSlashPath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return toSlashes(a) === toSlashes(b);
}

/** The path without its last separator and what follows it. */
export function dirOf(path: string): string {
  const i = lastSep(path);
  return i >= 0 ? path.slice(0, i) : path;
}

// ---- folder-relative links (export) ----

/** Segments split at "/" and "\", empty and "." segments dropped. */
function linkSegments(path: string): string[] {
  return path.split(/[\\/]/).filter((s) => s !== '' && s !== '.');
}

const isDriveSegment = (s: string | undefined) => s !== undefined && /^[A-Za-z]:$/.test(s);

/** Resolves a path against a folder: ".." drops the last segment (never past the
 *  top), other segments are appended; absolute unless it starts with a drive. */
export function resolveAgainstFolder(folder: string, path: string): string {
  const out = linkSegments(folder);
  for (const seg of linkSegments(path)) {
    if (seg === '..') out.pop();
    else out.push(seg);
  }
  const joined = out.join('/');
  return isDriveSegment(out[0]) ? joined : '/' + joined;
}

/** Encodes all but A-Z a-z 0-9 - _ . ! ~ * ' ( ) as upper-case %XX of UTF-8. */
function encodeLinkSegment(seg: string): string {
  if (seg === '..') return seg;
  return encodeURIComponent(seg).replace(/%[0-9a-f]{2}/gi, (m) => m.toUpperCase());
}

/** The link from a folder to a path: ".." per remaining folder segment, then the
 *  rest of the path, percent-encoded; another drive gives a "file:///" address. */
export function relativeLink(folder: string, target: string): string {
  const f = linkSegments(folder);
  const t = linkSegments(target);
  const foldCase = isDriveSegment(f[0]) || isDriveSegment(t[0]);
  const same = (a: string, b: string) => (foldCase ? a.toLowerCase() === b.toLowerCase() : a === b);
  if (foldCase && f[0] !== undefined && t[0] !== undefined && !same(f[0], t[0])) {
    return 'file:///' + t.map(encodeLinkSegment).join('/');
  }
  let common = 0;
  while (common < f.length && common < t.length && same(f[common], t[common])) common++;
  const ups = f.slice(common).map(() => '..');
  return [...ups, ...t.slice(common).map(encodeLinkSegment)].join('/');
}
