import { beforeEach, describe, expect, it, vi } from 'vitest';

const files = new Map<string, Uint8Array>();
const reads: string[] = [];
vi.mock('../bridge/platform', () => ({
  readFileBase64: async (path: string) => {
    reads.push(path);
    const f = files.get(path);
    if (!f) throw new Error('文件不存在');
    return btoa(String.fromCharCode(...f));
  },
}));

import { createStore } from '../common/store';
import { createFileTab, tabsReducer } from '../editor/tabs';
import { ImageDisplayCache, exportImageResolver, keepImagesOfOpenTabs, readLocalImage, resolveLocalImagePath } from './resolve';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

beforeEach(() => {
  files.clear();
  reads.length = 0;
});

describe('resolveLocalImagePath', () => {
  it.each([
    ['D:/notes/sub/doc.md', '../img/a.png', 'D:/notes/img/a.png'],
    ['D:\\notes\\sub\\doc.md', '..\\img\\a.png', 'D:/notes/img/a.png'],
    ['D:/notes/doc.md', 'file:///D:/pics/b.png', 'D:/pics/b.png'],
    ['D:/notes/doc.md', 'C:\\pics\\c.png', 'C:/pics/c.png'],
    ['/home/u/doc.md', 'file:///srv/p%20q/b.png', '/srv/p q/b.png'],
    ['/home/u/doc.md', 'my%20pic.png', '/home/u/my pic.png'],
    ['/home/u/doc.md', './a/./b/../c.png', '/home/u/a/c.png'],
    ['/home/u/doc.md', '../../../../x.png', '/x.png'],
    ['/home/u/doc.md', '/abs/y.png', '/abs/y.png'],
    ['/home/u/doc.md', 'a\\b.png', '/home/u/a\\b.png'],
    ['/home/u/doc.md', '%zz.png', '/home/u/%zz.png'],
    ['D:/doc.md', '../../a.png', 'D:/a.png'],
  ])('%s + %s', (doc, src, want) => expect(resolveLocalImagePath(doc, src)).toBe(want));
});

describe('readLocalImage', () => {
  it('answers a data URL for an image file and nothing for other files or addresses', async () => {
    files.set('/d/a.png', PNG);
    files.set('/d/key.png', new TextEncoder().encode('-----BEGIN PRIVATE KEY-----'));
    files.set('/d/id_rsa', PNG);
    files.set('/d/x.avif', new Uint8Array([0, 0, 0, 0x1c, ...new TextEncoder().encode('ftypavif')]));
    expect(await readLocalImage('/d/doc.md', 'a.png')).toBe('data:image/png;base64,' + btoa(String.fromCharCode(...PNG)));
    expect(await readLocalImage('/d/doc.md', 'x.avif')).toMatch(/^data:application\/octet-stream;base64,/);
    expect(await readLocalImage('/d/doc.md', 'key.png')).toBeNull();
    expect(await readLocalImage('/d/doc.md', 'id_rsa')).toBeNull();
    expect(await readLocalImage('/d/doc.md', 'missing.png')).toBeNull();
    expect(await readLocalImage('/d/doc.md', 'https://x/a.png')).toBeNull();
    expect(await readLocalImage('/d/doc.md', 'data:image/png;base64,AAAA')).toBeNull();
    expect(reads).not.toContain('/d/id_rsa');
  });

  it('export resolver exists only for a saved document', async () => {
    files.set('/d/img/a.png', PNG);
    expect(exportImageResolver(null)).toBeNull();
    expect(exportImageResolver('')).toBeNull();
    expect(await exportImageResolver('/d/doc.md')!('img/a.png')).toMatch(/^data:image\/png;base64,/);
  });
});

describe('ImageDisplayCache', () => {
  function counting(size = 10) {
    const calls: string[] = [];
    const read = async (doc: string, src: string) => {
      calls.push(doc + '|' + src);
      return src.startsWith('bad') ? null : 'x'.repeat(size);
    };
    return { calls, read };
  }

  it('evicts the first entry inserted when the 61st arrives; hits do not refresh', async () => {
    const { calls, read } = counting();
    const cache = new ImageDisplayCache(read);
    for (let i = 0; i < 60; i++) await cache.resolve('/d.md', `i${i}.png`);
    await cache.resolve('/d.md', 'i0.png'); // a hit
    expect(calls.length).toBe(60);
    await cache.resolve('/d.md', 'i60.png');
    expect(cache.size).toBe(60);
    expect(cache.has('/d.md', 'i0.png')).toBe(false);
    expect(cache.has('/d.md', 'i1.png')).toBe(true);
    await cache.resolve('/d.md', 'i0.png');
    expect(calls.filter((c) => c === '/d.md|i0.png').length).toBe(2);
  });

  it('shares one pending read between concurrent requests and keeps failures', async () => {
    const { calls, read } = counting();
    const cache = new ImageDisplayCache(read);
    const [a, b] = await Promise.all([cache.resolve('/d.md', 'a.png'), cache.resolve('/d.md', 'a.png')]);
    expect(a).toBe(b);
    expect(await cache.resolve('/d.md', 'bad.png')).toBeNull();
    expect(await cache.resolve('/d.md', 'bad.png')).toBeNull();
    expect(calls).toEqual(['/d.md|a.png', '/d.md|bad.png']);
    const rejecting = new ImageDisplayCache(async () => {
      throw new Error('boom');
    });
    expect(await rejecting.resolve('/d.md', 'a.png')).toBeNull();
  });

  it('keeps the settled bytes within the budget, oldest out first', async () => {
    const { read } = counting(400);
    const cache = new ImageDisplayCache(read, { maxEntries: 60, maxBytes: 1000 });
    await cache.resolve('/d.md', 'a.png');
    await cache.resolve('/d.md', 'b.png');
    expect(cache.byteSize).toBe(800);
    await cache.resolve('/d.md', 'c.png');
    expect(cache.has('/d.md', 'a.png')).toBe(false);
    expect(cache.has('/d.md', 'c.png')).toBe(true);
    expect(cache.byteSize).toBe(800);
  });

  it('forgets failures when the folder changes', async () => {
    const { calls, read } = counting();
    const cache = new ImageDisplayCache(read);
    await cache.resolve('/w/sub/d.md', 'bad.png');
    await cache.resolve('/other/d.md', 'bad.png');
    cache.forgetFolder('/w');
    await cache.resolve('/w/sub/d.md', 'bad.png');
    await cache.resolve('/other/d.md', 'bad.png');
    expect(calls).toEqual(['/w/sub/d.md|bad.png', '/other/d.md|bad.png', '/w/sub/d.md|bad.png']);
  });

  it("lets go of a document's pictures when its tab closes or its path changes, and of nothing else", async () => {
    const { calls, read } = counting(1000);
    const cache = new ImageDisplayCache(read);
    const file = (content: string) => ({ content, encoding: 'utf-8', lineEnding: '\n', hadBom: false });
    const a = createFileTab('/w/a.md', file('a'));
    const b = createFileTab('/w/b.md', file('b'));
    const tabs = createStore(tabsReducer, { tabs: [a, b], activeId: b.id });
    const stop = keepImagesOfOpenTabs(tabs, cache);
    await cache.resolve('/w/a.md', 'one.png');
    await cache.resolve('/w/a.md', 'two.png');
    await cache.resolve('/w/b.md', 'one.png');
    // Still being read when its tab closes: the late answer is not kept either.
    let answer: (url: string) => void = () => undefined;
    const late = new ImageDisplayCache(() => new Promise<string>((r) => (answer = r)));
    const stopLate = keepImagesOfOpenTabs(tabs, late);
    const pending = late.resolve('/w/a.md', 'slow.png');

    tabs.dispatch({ type: 'updateContent', id: b.id, content: 'b2' });
    expect(cache.size).toBe(3);
    tabs.dispatch({ type: 'close', id: a.id });
    expect(cache.has('/w/a.md', 'one.png')).toBe(false);
    expect(cache.has('/w/a.md', 'two.png')).toBe(false);
    expect(cache.has('/w/b.md', 'one.png')).toBe(true);
    expect(cache.byteSize).toBe(1000);
    answer('y'.repeat(500));
    expect(await pending).toBe('y'.repeat(500));
    expect(late.size).toBe(0);
    expect(late.byteSize).toBe(0);

    tabs.dispatch({ type: 'setPath', id: b.id, path: '/x/b.md', title: 'b.md' });
    expect(cache.size).toBe(0);
    expect(cache.byteSize).toBe(0);
    // Reopened, the document reads its pictures again.
    await cache.resolve('/w/a.md', 'one.png');
    expect(calls.filter((c) => c === '/w/a.md|one.png')).toHaveLength(2);
    stop();
    stopLate();
    tabs.dispatch({ type: 'close', id: b.id });
    expect(cache.size).toBe(1);
  });
});
