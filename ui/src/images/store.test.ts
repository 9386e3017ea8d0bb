// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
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
});
