import { describe, expect, it } from 'vitest';
import { fileNameOfPath, imageTypeOfPath, localFile, localPathOf } from './droppedFiles';

describe('dropped file names and kinds', () => {
  it.each([
    ['/tmp/green.png', 'green.png', 'image/png'],
    ['C:\\pics\\Photo.JPG', 'Photo.JPG', 'image/jpeg'],
    ['/tmp/vector.svg', 'vector.svg', 'image/svg+xml'],
    ['/tmp/notes.pdf', 'notes.pdf', null],
    ['/tmp/.png', '.png', null],
    ['/tmp/noext', 'noext', null],
    ['/tmp/archive.png.zip', 'archive.png.zip', null],
  ])('%s', (path, name, type) => {
    expect(fileNameOfPath(path)).toBe(name);
    expect(imageTypeOfPath(path)).toBe(type);
  });

  it('a file made for a local path carries that path, and only it', () => {
    const f = localFile('/tmp/dir/green.png', 'image/png');
    expect([f.name, f.type, localPathOf(f)]).toEqual(['green.png', 'image/png', '/tmp/dir/green.png']);
    expect(localPathOf(new File([], 'green.png'))).toBeUndefined();
  });
});
