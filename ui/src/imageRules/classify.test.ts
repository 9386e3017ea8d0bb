import { describe, expect, it } from 'vitest';
import {
  base64Head,
  dataUrlFileName,
  fnv1a32,
  hasImageExtension,
  hasImageMagic,
  imageDisplayName,
  imageFileName,
  imageMimeFromSrc,
  isLocalImageSrc,
  isS3ConfigUsable,
  needsUpload,
  parseDataImageUrl,
  toS3Config,
  DEFAULT_S3_SETTINGS,
  type S3Settings,
} from './classify';

describe('source classifiers', () => {
  it.each([
    // src, local, data, needsUpload
    ['a.png', true, false, true],
    ['  ../img/a b.png ', true, false, true],
    ['', false, false, false],
    ['   ', false, false, false],
    ['HTTPS://x/a.png', false, false, false],
    ['http://x/a.png', false, false, false],
    ['blob:http://x/1', false, false, false],
    ['data:image/png;base64,iVBO', false, true, true],
    [' DATA:IMAGE/SVG+XML;BASE64,PHN2 Zz4= ', false, true, true],
    ['data:image/png;base64,', false, false, false],
    ['data:text/plain;base64,aGk=', false, false, false],
    ['data:image/png,rawtext', false, false, false],
  ])('%j', (src, local, data, upload) => {
    expect(isLocalImageSrc(src)).toBe(local);
    expect(parseDataImageUrl(src) !== null).toBe(data);
    expect(needsUpload(src)).toBe(upload);
  });

  it('parses a data image into lower-case type and Base64 without white space', () => {
    expect(parseDataImageUrl(' DATA:IMAGE/SVG+XML;BASE64,PHN2 Zz4=\n ')).toEqual({ mime: 'image/svg+xml', base64: 'PHN2Zz4=' });
  });
});

describe('names', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
  ])('FNV-1a of %j', (text, hex) => expect(fnv1a32(text)).toBe(hex));

  it.each([
    ['data:image/png;base64,foobar', 'image-bf9cf968.png'],
    ['data:image/jpeg;base64,foo bar', 'image-bf9cf968.jpg'],
    ['data:image/svg+xml;base64,a', 'image-e40c292c.svg'],
    ['data:image/x-icon;base64,a', 'image-e40c292c.png'],
    ['data:image/PNG;base64,a', 'image-e40c292c.png'],
    ['a.png', null],
  ])('dataUrlFileName(%j)', (src, name) => expect(dataUrlFileName(src)).toBe(name));

  it.each([
    ['img/%E5%91%A8.png', '周.png'],
    ['C:\\pics\\b.png', 'b.png'],
    ['dir/', 'image.png'],
    ['a%zz.png', 'a%zz.png'],
    ['x/y.png?v=1', 'y.png?v=1'],
  ])('imageFileName(%j)', (src, name) => expect(imageFileName(src)).toBe(name));

  it('display name prefers the data name', () => {
    expect(imageDisplayName('data:image/png;base64,a')).toBe('image-e40c292c.png');
    expect(imageDisplayName('a/b.gif')).toBe('b.gif');
  });

  it.each([
    ['a.PNG', 'image/png'],
    ['a.jpeg?x=1', 'image/jpeg'],
    ['a.jpg#f', 'image/jpeg'],
    ['a.gif', 'image/gif'],
    ['a.webp', 'image/webp'],
    ['a.svg', 'image/svg+xml'],
    ['a.avif', 'application/octet-stream'],
    ['dir.v2/noext', 'application/octet-stream'],
  ])('type of %j', (src, mime) => expect(imageMimeFromSrc(src)).toBe(mime));
});

describe('image-only reads', () => {
  it.each([
    ['a.png', true],
    ['a%2Ejpg', true],
    ['x.avif', true],
    ['id_rsa', false],
    ['notes.db', false],
    ['a.png.key', false],
  ])('extension of %j', (p, ok) => expect(hasImageExtension(p)).toBe(ok));

  const b = (...xs: number[]) => new Uint8Array(xs);
  const s = (t: string) => new TextEncoder().encode(t);
  it.each([
    ['png', b(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0), true],
    ['jpeg', b(0xff, 0xd8, 0xff, 0xe0), true],
    ['gif', s('GIF89a...'), true],
    ['webp', s('RIFF\0\0\0\0WEBPVP8 '), true],
    ['svg', s('<svg xmlns="http://www.w3.org/2000/svg"/>'), true],
    ['xml svg', s('<?xml version="1.0"?>\n<svg width="1"/>'), true],
    ['avif', b(0, 0, 0, 0x1c, ...s('ftypavif')), true],
    ['mp4', b(0, 0, 0, 0x1c, ...s('ftypisom')), false],
    ['private key', s('-----BEGIN OPENSSH PRIVATE KEY-----'), false],
    ['sqlite', s('SQLite format 3\0'), false],
    ['empty', b(), false],
  ])('magic of %s', (_n, head, ok) => expect(hasImageMagic(head)).toBe(ok));

  it('reads the head of a Base64 text', () => {
    expect(Array.from(base64Head(btoa('GIF89a' + 'x'.repeat(1000)), 6))).toEqual(Array.from(s('GIF89a')));
    expect(base64Head('@@@@').length).toBe(0);
  });
});

describe('settings', () => {
  it.each([
    [{ bucket: 'b', region: 'r', accessKey: 'k', secretKey: 's' }, false, true],
    [{ bucket: 'b', region: 'r', accessKey: 'k', secretKey: '  ' }, false, false],
    [{ bucket: 'b', region: 'r', accessKey: 'k', secretKey: '' }, true, true],
    [{ bucket: ' ', region: 'r', accessKey: 'k', secretKey: 's' }, true, false],
    [{ bucket: 'b', region: '', accessKey: 'k', secretKey: 's' }, false, false],
  ])('usable %j (stored %s)', (fields, stored, usable) => {
    expect(isS3ConfigUsable({ ...DEFAULT_S3_SETTINGS, ...fields }, stored)).toBe(usable);
  });

  it('sends the seven fields only', () => {
    const settings: S3Settings & { extra: number } = { ...DEFAULT_S3_SETTINGS, bucket: 'b', autoUpload: true, extra: 1 };
    const cfg = toS3Config(settings);
    expect(Object.keys(cfg).sort()).toEqual(['accessKey', 'bucket', 'endpoint', 'prefix', 'publicBase', 'region', 'secretKey']);
    expect(cfg.bucket).toBe('b');
  });
});
