// Inserting an image or an attachment from the menu and uploading the image
// under the context menu, with the window's side recorded.
import { describe, expect, it } from 'vitest';
import { DEFAULT_S3_SETTINGS } from '../imageRules/classify';
import {
  insertAttachmentFlow,
  insertImageFlow,
  SAVE_BEFORE_ATTACHMENT,
  SAVE_BEFORE_IMAGE,
  SAVE_BEFORE_UPLOAD,
  uploadImageFromMenu,
  UPLOADED,
  UPLOADING,
  type FlowTab,
  type InsertPorts,
} from './insertFlows';
import { FILL_S3_FIRST } from './useDocumentUpload';

function insertPorts(
  tab: FlowTab | null,
  o: { desktop?: boolean; source?: boolean; chosen?: string | null; copy?: (s: string, d: string) => Promise<string> } = {},
) {
  const log: string[] = [];
  const ports: InsertPorts = {
    desktop: o.desktop ?? true,
    activeTab: () => tab,
    sourceMode: () => o.source ?? false,
    pickImageFile: async () => {
      log.push('image dialog');
      return o.chosen === undefined ? '/home/u/Pictures/cat photo.png' : o.chosen;
    },
    pickAnyFile: async () => {
      log.push('file dialog');
      return o.chosen === undefined ? '/home/u/report.pdf' : o.chosen;
    },
    browserPickImage: async () => ({ name: 'web.png', dataUrl: 'data:image/png;base64,AAAA' }),
    copyToAssets: o.copy ?? (async (s, d) => `${d.replace(/^.*\//, '').replace(/\.md$/, '')}.assets/${s.replace(/^.*\//, '')}`),
    insertImage: (id, src, alt) => log.push(`image ${id} ${src} ${alt}`),
    insertLinkedText: (id, text, href) => log.push(`link ${id} ${text} ${href}`),
    autoUpload: (id, path, src) => log.push(`auto ${id} ${path} ${src}`),
    showError: (t) => log.push(`error ${t}`),
  };
  return { ports, log };
}

const SAVED = { id: 't1', path: '/notes/周报.md' };
const UNSAVED = { id: 't2', path: null };

describe('inserting an image or an attachment', () => {
  it.each([
    ['no tab', null, {}, []],
    ['an unsaved tab (desktop)', UNSAVED, {}, [`error ${SAVE_BEFORE_IMAGE}`]],
    ['source mode (the shortcut works there too)', SAVED, { source: true }, []],
    ['a cancelled choice', SAVED, { chosen: null }, ['image dialog']],
    ['a failed copy', SAVED, { copy: async () => Promise.reject('复制文件失败：磁盘已满') }, ['image dialog', 'error 复制文件失败：磁盘已满']],
    ['a copied file', SAVED, {}, ['image dialog', 'image t1 周报.assets/cat photo.png cat photo.png', 'auto t1 /notes/周报.md 周报.assets/cat photo.png']],
    ['the web fallback (inline, no upload)', UNSAVED, { desktop: false }, ['image t2 data:image/png;base64,AAAA web.png']],
  ] as const)('图片… with %s', async (_name, tab, o, want) => {
    const { ports, log } = insertPorts(tab, o);
    await insertImageFlow(ports);
    expect(log).toEqual(want);
  });

  it.each([
    ['no tab', null, {}, [`error ${SAVE_BEFORE_ATTACHMENT}`]],
    ['an unsaved tab', UNSAVED, {}, [`error ${SAVE_BEFORE_ATTACHMENT}`]],
    ['source mode', SAVED, { source: true }, []],
    ['a cancelled choice', SAVED, { chosen: null }, ['file dialog']],
    ['a failed copy', SAVED, { copy: async () => Promise.reject(new Error('不能复制')) }, ['file dialog', 'error 不能复制']],
    ['a copied file', SAVED, {}, ['file dialog', 'link t1 report.pdf 周报.assets/report.pdf']],
  ] as const)('附件… with %s', async (_name, tab, o, want) => {
    const { ports, log } = insertPorts(tab, o);
    await insertAttachmentFlow(ports);
    expect(log).toEqual(want);
  });
});

describe('uploading the image under the context menu', () => {
  const DATA = 'data:image/jpeg;base64,/9j/AAAA';
  function uploadPorts(tab: FlowTab | null, o: { usable?: boolean; fail?: string; replaced?: number } = {}) {
    const log: string[] = [];
    return {
      log,
      ports: {
        activeTab: () => tab,
        s3: () => DEFAULT_S3_SETTINGS,
        usable: async () => o.usable ?? true,
        openS3Settings: () => log.push('settings'),
        settings: () => DEFAULT_S3_SETTINGS,
        uploadFile: async (_c: unknown, path: string, name: string) => {
          log.push(`file ${path} ${name}`);
          if (o.fail) throw o.fail;
          return `https://s3.example.org/b/${name}`;
        },
        uploadBase64: async (_c: unknown, b64: string, name: string) => {
          log.push(`data ${b64} ${name}`);
          return `https://s3.example.org/b/${name}`;
        },
        replace: (id: string, from: string, to: string) => {
          log.push(`replace ${id} ${from} ${to}`);
          return o.replaced ?? 1;
        },
        showNotice: (t: string) => log.push(`notice ${t}`),
        showError: (t: string) => log.push(`error ${t}`),
      },
    };
  }

  it('a local image of a saved document goes up from its resolved path and its references follow', async () => {
    const { ports, log } = uploadPorts(SAVED);
    await uploadImageFromMenu('../img/a%20b.png', ports);
    expect(log[0]).toBe(`notice ${UPLOADING}`);
    expect(log[1]).toMatch(/^file \/img\/a b\.png a b-[0-9a-f]{8}\.png$/);
    const name = log[1].split(' ').slice(-2).join(' ');
    expect(log.slice(2)).toEqual([`replace t1 ../img/a%20b.png https://s3.example.org/b/${name}`, `notice ${UPLOADED}`]);
  });

  it('inline data goes up under its content name, even from an unsaved document', async () => {
    const { ports, log } = uploadPorts(UNSAVED);
    await uploadImageFromMenu(DATA, ports);
    expect(log[1]).toMatch(/^data \/9j\/AAAA image-[0-9a-f]{8}\.jpg$/);
    expect(log.at(-1)).toBe(`notice ${UPLOADED}`);
  });

  it.each([
    ['no tab', null, {}, []],
    ['a local image of an unsaved document', UNSAVED, {}, [`error ${SAVE_BEFORE_UPLOAD}`]],
    ['settings that are not usable', SAVED, { usable: false }, ['settings', `notice ${FILL_S3_FIRST}`]],
    ['a failing host', SAVED, { fail: '上传失败：403' }, [`notice ${UPLOADING}`, 'file', 'error 上传失败：403']],
  ] as const)('%s', async (_name, tab, o, want) => {
    const { ports, log } = uploadPorts(tab, o);
    await uploadImageFromMenu('pics/a.png', ports);
    expect(log.map((l) => (l.startsWith('file ') ? 'file' : l))).toEqual(want);
  });
});
