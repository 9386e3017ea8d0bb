// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { localFile } from '../imageRules/droppedFiles';
import { pastedImageName, storeImageFile, type StoreImagePorts } from './store';

describe('pastedImageName', () => {
  it.each([
    [{ name: 'image.png', type: 'image/png' }, 'image-1718000000000.png'],
    [{ name: '', type: 'image/jpeg' }, 'image-1718000000000.jpg'],
    [{ name: '', type: 'image/' }, 'image-1718000000000.png'],
    [{ name: 'photo.jpg', type: 'image/jpeg' }, 'photo.jpg'],
    [{ name: 'Image.PNG', type: 'image/png' }, 'Image.PNG'],
  ])('%j', (f, name) => expect(pastedImageName(f, 1718000000000)).toBe(name));
});

describe('storeImageFile', () => {
  const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
  const file = () => new File([bytes], 'image.png', { type: 'image/png' });
  const ports = (desktop: boolean): StoreImagePorts & { saved: unknown[]; after: unknown[] } => {
    const saved: unknown[] = [];
    const after: unknown[] = [];
    return {
      desktop,
      saved,
      after,
      now: () => 42,
      saveBytesToAssets: async (doc, name, b64) => (saved.push([doc, name, b64]), '周报.assets/' + name),
      afterStore: (doc, src) => void after.push([doc, src]),
    };
  };

  it('a saved document in the desktop shell gets a file in its asset folder', async () => {
    const p = ports(true);
    expect(await storeImageFile('D:/notes/周报.md', file(), p)).toBe('周报.assets/image-42.png');
    expect(p.saved).toEqual([['D:/notes/周报.md', 'image-42.png', btoa(String.fromCharCode(...bytes))]]);
    expect(p.after).toEqual([['D:/notes/周报.md', '周报.assets/image-42.png']]);
  });

  it.each([
    [true, null],
    [false, '/d/a.md'],
  ])('desktop=%s path=%s inlines a data address', async (desktop, path) => {
    const p = ports(desktop);
    const src = await storeImageFile(path, file(), p);
    expect(src).toBe('data:image/png;base64,' + btoa(String.fromCharCode(...bytes)));
    expect(p.saved).toEqual([]);
    expect(p.after).toEqual([[path, src]]);
  });

  it('a host refusal reaches the caller and nothing follows', async () => {
    const p = ports(true);
    p.saveBytesToAssets = vi.fn(async () => {
      throw new Error('文件过大');
    });
    await expect(storeImageFile('/d/a.md', file(), p)).rejects.toThrow('文件过大');
    expect(p.after).toEqual([]);
  });

  it('a dropped local file is read through the host and keeps its own name', async () => {
    const p = ports(true);
    const reads: string[] = [];
    p.readFileBase64 = async (path) => (reads.push(path), 'R1JFRU4=');
    expect(await storeImageFile('/d/周报.md', localFile('/pics/green pic.png', 'image/png'), p)).toBe('周报.assets/green pic.png');
    expect(reads).toEqual(['/pics/green pic.png']);
    expect(p.saved).toEqual([['/d/周报.md', 'green pic.png', 'R1JFRU4=']]);
  });

  it('a dropped local file in an unsaved tab is inlined from the host read', async () => {
    const p = ports(true);
    p.readFileBase64 = async () => 'R1JFRU4=';
    expect(await storeImageFile(null, localFile('/pics/a.jpg', 'image/jpeg'), p)).toBe('data:image/jpeg;base64,R1JFRU4=');
  });

  it.each([
    ['a local file the host cannot read', () => localFile('/gone.png', 'image/png'), '读取文件失败：No such file'],
    ['a file the page cannot read', () => file(), '读取图片失败'],
  ])('%s is refused, never inserted as a page-local address', async (_what, make, message) => {
    const p = ports(true);
    p.readFileBase64 = async () => {
      throw new Error('读取文件失败：No such file');
    };
    const reader = vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader) {
      setTimeout(() => this.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>));
    });
    try {
      await expect(storeImageFile(null, make(), p)).rejects.toThrow(message);
    } finally {
      reader.mockRestore();
    }
    expect(p.after).toEqual([]);
  });
});
