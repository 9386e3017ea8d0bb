import { describe, expect, it } from 'vitest';
import { baseName, dirOf, isInside, joinPath, normalizePath, parentDir, samePath, sameSlashPath } from './paths';

// Backslashes are written doubled in the sources below; each is one backslash.
const cases: [string, (...a: string[]) => unknown, string[], unknown][] = [
  ['baseName', baseName, ['C:\\docs\\a.md'], 'a.md'],
  ['baseName', baseName, ['/srv/notes/'], 'notes'],
  ['baseName', baseName, ['C:'], 'C:'],
  ['baseName', baseName, [''], ''],
  ['baseName', baseName, ['/'], '/'],
  ['normalizePath', normalizePath, ['C:\\Docs\\A.md'], 'c:/docs/a.md'],
  ['normalizePath', normalizePath, ['C:\\'], 'c:'],
  ['normalizePath', normalizePath, ['/srv/Notes/'], '/srv/Notes'],
  ['normalizePath', normalizePath, ['\\\\Server\\Share'], '//server/share'],
  ['normalizePath', normalizePath, ['/'], ''],
  ['normalizePath', normalizePath, ['docs\\A.md'], 'docs/A.md'],
  ['normalizePath', normalizePath, ['D:\\Ärger\\Ü.md'], 'd:/ärger/ü.md'],
  ['samePath', samePath, ['C:\\Docs\\a.md', 'c:/docs/A.MD'], true],
  ['samePath', samePath, ['/srv/B', '/srv/b'], false],
  ['samePath', samePath, ['', ''], false],
  ['isInside', isInside, ['c:/docs/x.md', 'C:\\Docs'], true],
  ['isInside', isInside, ['C:\\Docs', 'C:\\Docs'], false],
  ['isInside', isInside, ['C:\\Docs2\\x.md', 'C:\\Docs'], false],
  ['isInside', isInside, ['/srv/x', '/'], true],
  ['parentDir', parentDir, ['C:\\docs\\a.md'], 'C:\\docs'],
  ['parentDir', parentDir, ['C:\\a.md'], 'C:/'],
  ['parentDir', parentDir, ['/a.md'], '/'],
  ['parentDir', parentDir, ['a.md'], 'a.md'],
  ['parentDir', parentDir, ['C:'], 'C:/'],
  ['parentDir', parentDir, ['C:\\docs\\'], 'C:\\docs'],
  ['parentDir', parentDir, ['\\a.md'], ''],
  ['joinPath', joinPath, ['C:\\docs', 'a.md'], 'C:\\docs\\a.md'],
  ['joinPath', joinPath, ['C:\\docs\\', 'a.md'], 'C:\\docs\\a.md'],
  ['joinPath', joinPath, ['C:/docs', 'a.md'], 'C:/docs/a.md'],
  ['joinPath', joinPath, ['C:\\', 'a.md'], 'C:\\a.md'],
  ['joinPath', joinPath, ['C:', 'b.md'], 'C:/b.md'],
  ['joinPath', joinPath, ['/', 'a.md'], '/a.md'],
  ['joinPath', joinPath, ['', 'a.md'], '/a.md'],
  ['sameSlashPath', sameSlashPath, ['C:\\Docs\\a.md', 'C:/Docs/a.md'], true],
  ['sameSlashPath', sameSlashPath, ['C:\\Docs\\a.md', 'c:/docs/a.md'], false],
  ['sameSlashPath', sameSlashPath, ['C:\\docs', 'C:\\docs\\'], false],
  ['dirOf', dirOf, ['C:\\docs\\a.md'], 'C:\\docs'],
  ['dirOf', dirOf, ['C:\\a.md'], 'C:'],
  ['dirOf', dirOf, ['/a.md'], ''],
  ['dirOf', dirOf, ['a.md'], 'a.md'],
];

describe('path helpers', () => {
  it.each(cases)('%s %j', (_name, fn, args, expected) => {
    expect(fn(...args)).toBe(expected);
  });
});
