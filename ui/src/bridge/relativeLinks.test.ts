import { describe, expect, it } from 'vitest';
import { relativeLink, resolveAgainstFolder } from './paths';

// Backslashes are written doubled; each is one backslash.
describe('resolveAgainstFolder', () => {
  it.each([
    ['/home/u/notes', 'a.assets/x.png', '/home/u/notes/a.assets/x.png'],
    ['/home/u/notes', './img/../x.png', '/home/u/notes/x.png'],
    ['/home/u/notes', '../../../../../x.png', '/x.png'],
    ['/home/u/my notes', 'pic one.png', '/home/u/my notes/pic one.png'],
    ['C:\\Docs\\notes', '..\\img\\x.png', 'C:/Docs/img/x.png'],
    ['C:\\Docs', 'D:\\x.png', 'C:/Docs/D:/x.png'],
    ['/home//u/./n', '', '/home/u/n'],
  ])('%s + %s = %s', (folder, path, want) => {
    expect(resolveAgainstFolder(folder, path)).toBe(want);
  });
});

describe('relativeLink', () => {
  it.each([
    // an export into a subfolder of the document's folder
    ['/home/u/notes/out', '/home/u/notes/a.assets/x.png', '../a.assets/x.png'],
    ['/home/u/notes', '/home/u/notes/a.assets/x.png', 'a.assets/x.png'],
    ['/home/u/notes', '/home/u/my pics/ä b.png', '../my%20pics/%C3%A4%20b.png'],
    ['/home/u/Notes', '/home/u/notes/x.png', '../notes/x.png'],
    // drive letters compare without letter case
    ['C:\\Docs\\out', 'c:/docs/img/x.png', '../img/x.png'],
    // another drive: the full path as a file address, the colon encoded too
    ['D:\\export', 'C:/Docs/my img/x.png', 'file:///C%3A/Docs/my%20img/x.png'],
    ['/srv/out', "/srv/img/a!~*'()-_.png", "../img/a!~*'()-_.png"],
    ['/srv/out', '/srv/img/#?%.png', '../img/%23%3F%25.png'],
  ])('from %s to %s is %s', (folder, target, want) => {
    expect(relativeLink(folder, target)).toBe(want);
  });
});
