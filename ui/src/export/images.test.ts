import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { classifyImageSource, embedResolverFor, localImagePath, MAX_EMBED_BYTES } from './images';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';

const PNG_B64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const PNG_1PX = Uint8Array.from(atob(PNG_B64), (c) => c.charCodeAt(0));

const toBase64 = (b: Uint8Array) => {
  let s = '';
  for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
  return btoa(s);
};
const readBase64 = async (p: string) => toBase64(readFileSync(p));

describe('image sources of an export', () => {
  it.each([
    ['https://x.org/a.png', 'remote'],
    ['HTTP://x.org/a.png', 'remote'],
    ['//cdn.x/a.png', 'remote'],
    ['data:image/png;base64,AAAA', 'data'],
    ['#fig', 'anchor'],
    ['', 'empty'],
    ['a.assets/x.png', 'local'],
    ['/abs/x.png', 'local'],
    ['../../.ssh/id_ed25519', 'local'],
  ])('%s is %s', (src, kind) => {
    expect(classifyImageSource(src)).toBe(kind);
  });

  it('resolves local sources against the document folder, absolute ones as they are', () => {
    expect(localImagePath('/d/n/doc.md', 'img/a%20b.png')).toBe('/d/n/img/a b.png');
    expect(localImagePath('/d/n/doc.md', '/abs/x.png')).toBe('/abs/x.png');
    expect(localImagePath('/d/n/doc.md', '../../k.png')).toBe('/k.png');
    expect(localImagePath(null, 'img/a.png')).toBeNull();
    expect(localImagePath('/d/n/doc.md', 'https://x/a.png')).toBeNull();
  });

  it('embeds only real image files', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'embed-'));
    mkdirSync(join(dir, 'img'));
    mkdirSync(join(dir, '.ssh'));
    writeFileSync(join(dir, 'img', 'ok.png'), PNG_1PX);
    // a key file given an image name: right extension, no image bytes
    writeFileSync(join(dir, 'img', 'key.png'), '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n');
    writeFileSync(join(dir, '.ssh', 'id_ed25519'), '-----BEGIN OPENSSH PRIVATE KEY-----\n');
    // image bytes under a name that is no image
    writeFileSync(join(dir, 'img', 'png.txt'), PNG_1PX);
    writeFileSync(join(dir, 'img', 'pic.svg'), '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>');
    writeFileSync(join(dir, 'img', 'big.png'), (() => { const b = new Uint8Array(PNG_1PX.length + MAX_EMBED_BYTES); b.set(PNG_1PX); return b; })());
    const resolve = embedResolverFor(join(dir, 'doc.md'), readBase64);
    const cases: [string, string | null][] = [
      ['img/ok.png', `data:image/png;base64,${PNG_B64}`],
      [join(dir, 'img', 'ok.png'), `data:image/png;base64,${PNG_B64}`],
      ['img/key.png', null],
      ['.ssh/id_ed25519', null],
      ['img/png.txt', null],
      ['img/missing.png', null],
      ['img/big.png', null],
      ['https://example.org/ok.png', null],
    ];
    for (const [src, want] of cases) expect([src, await resolve(src)]).toEqual([src, want]);
    expect(await resolve('img/pic.svg')).toMatch(/^data:image\/svg\+xml;base64,/);
  }, HEAVY_TEST_BUDGET_MS);
});
