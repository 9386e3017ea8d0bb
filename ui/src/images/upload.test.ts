import { describe, expect, it } from 'vitest';
import type { S3Config } from '../bridge/platform';
import { DEFAULT_S3_SETTINGS } from '../imageRules/classify';
import { batchSources, localObjectName, NO_DOC_PATH, NOT_AN_IMAGE, progressLine, runUploadBatch, uploadImageSource, type UploadProgress } from './upload';

function ports(missing = new Set<string>()) {
  const calls: string[] = [];
  return {
    calls,
    settings: (): S3Config => ({ ...DEFAULT_S3_SETTINGS, bucket: 'b' }),
    uploadFile: async (_c: S3Config, path: string, name: string) => {
      calls.push(`file ${path} ${name}`);
      if (missing.has(path)) throw new Error('读取图片失败：文件不存在');
      return `https://cdn/${name}`;
    },
    uploadBase64: async (_c: S3Config, b64: string, name: string) => (calls.push(`b64 ${b64} ${name}`), `https://cdn/${name}`),
  };
}

describe('uploadImageSource', () => {
  it.each([
    ['/n/sub/doc.md', '../img/a.png', 'file /n/img/a.png ' + localObjectName('/n/img/a.png', '../img/a.png')],
    ['/n/doc.md', 'data:image/jpeg;base64,foo bar', 'b64 foobar image-bf9cf968.jpg'],
    [null, 'data:image/png;base64,a', 'b64 a image-e40c292c.png'],
  ])('%s %s', async (doc, src, call) => {
    const p = ports();
    await uploadImageSource(doc, src, p);
    expect(p.calls).toEqual([call]);
  });

  it.each([
    [null, 'a.png', NO_DOC_PATH],
    ['/n/doc.md', '../.ssh/id_rsa', NOT_AN_IMAGE],
    ['/n/doc.md', 'app.db', NOT_AN_IMAGE],
  ])('refuses %s %s', async (doc, src, message) => {
    const p = ports();
    await expect(uploadImageSource(doc, src, p)).rejects.toThrow(message);
    expect(p.calls).toEqual([]);
  });

  it('two files of one name get different object keys; one file always the same', () => {
    const a = localObjectName('/n/a/x.png', 'a/x.png');
    const b = localObjectName('/n/b/x.png', 'b/x.png');
    expect(a).not.toBe(b);
    expect(a).toMatch(/^x-[0-9a-f]{8}\.png$/);
    expect(localObjectName('/n/a/x.png', './a/x.png')).toBe(a);
  });
});

describe('runUploadBatch', () => {
  it('uploads one at a time, replaces the successes and lists the failures', async () => {
    const p = ports(new Set(['/n/gone.png']));
    const replaced: [string, string][] = [];
    const seen: UploadProgress[] = [];
    const sources = batchSources(['a.png', 'https://x/y.png', 'gone.png', 'a.png', 'data:image/png;base64,a', 'blob:z']);
    expect(sources).toEqual(['a.png', 'gone.png', 'data:image/png;base64,a']);
    const end = await runUploadBatch('/n/doc.md', sources, { ...p, replace: (s, u) => void replaced.push([s, u]), progress: (x) => void seen.push(x) });
    expect(end).toEqual({ total: 3, done: 3, current: '', errors: ['gone.png：读取图片失败：文件不存在'], finished: true });
    expect(replaced.map(([s]) => s)).toEqual(['a.png', 'data:image/png;base64,a']);
    expect(seen.map(progressLine)).toContain('正在上传 2 / 3：gone.png');
    expect(progressLine(end)).toBe('完成：成功 2 张，失败 1 张。');
  });
});
