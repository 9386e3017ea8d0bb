import { describe, expect, it } from 'vitest';
import { DEFAULT_S3_SETTINGS } from '../imageRules/classify';
import { AUTO_FAILED, AUTO_NOT_REPLACED, AUTO_REPLACE_RETRY_MS, AUTO_SECRET_MISSING, autoUploadImage, type AutoUploadDeps } from './autoUpload';

function deps(o: { autoUpload?: boolean; desktop?: boolean; usable?: boolean; fail?: boolean; replaced?: number[]; filled?: boolean }) {
  const log: string[] = [];
  const replaced = [...(o.replaced ?? [1])];
  const d: AutoUploadDeps = {
    desktop: o.desktop ?? true,
    s3: () => ({ ...DEFAULT_S3_SETTINGS, ...(o.filled ? { bucket: 'b', region: 'r', accessKey: 'ak' } : {}), autoUpload: o.autoUpload ?? true }),
    usable: async () => o.usable ?? true,
    settings: () => DEFAULT_S3_SETTINGS,
    uploadFile: async (_c, _p, name) => {
      log.push('upload');
      if (o.fail) throw new Error('服务器返回 403');
      return 'https://cdn/' + name;
    },
    uploadBase64: async () => 'https://cdn/x',
    replace: (from, to) => (log.push(`replace ${from} ${to.startsWith('https://cdn/') ? 'url' : to}`), replaced.shift() ?? 0),
    notify: (t) => void log.push('notice ' + t),
    wait: async (ms) => void log.push('wait ' + ms),
  };
  return { d, log };
}

describe('autoUploadImage', () => {
  it.each([
    ['replaced at once', {}, ['upload', 'replace a.png url']],
    ['replaced on the retry', { replaced: [0, 1] }, ['upload', 'replace a.png url', `wait ${AUTO_REPLACE_RETRY_MS}`, 'replace a.png url']],
    ['never replaced', { replaced: [0, 0] }, ['upload', 'replace a.png url', `wait ${AUTO_REPLACE_RETRY_MS}`, 'replace a.png url', 'notice ' + AUTO_NOT_REPLACED]],
    ['upload fails', { fail: true }, ['upload', 'notice ' + AUTO_FAILED + '服务器返回 403']],
    ['off', { autoUpload: false }, []],
    ['not usable', { usable: false }, []],
    ['filled but its secret is not kept (an earlier run held it in memory)', { usable: false, filled: true }, ['notice ' + AUTO_SECRET_MISSING]],
    ['filled, secret missing, automatic upload off', { usable: false, filled: true, autoUpload: false }, []],
    ['web page', { desktop: false }, []],
  ])('%s', async (_n, o, want) => {
    const { d, log } = deps(o);
    await autoUploadImage('/n/doc.md', 'a.png', d);
    expect(log).toEqual(want);
  });
});
