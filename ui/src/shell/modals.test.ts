import { describe, expect, it } from 'vitest';
import { createTab } from '../editor/tabs';
import { BLOCKING, closeModal, modalOpenFlag, modalsReducer, NO_MODALS, OVERLAY_ORDER, openModal, type ModalData, type ModalKind } from './modals';

/** The image element a dialog was opened on (the reducer only keeps it). */
const IMAGE_EL = { tagName: 'IMG' } as unknown as Element;

const SAMPLE: ModalData = {
  about: true,
  shortcuts: true,
  appearance: true,
  quit: true,
  prompt: { title: '新建文档', label: '文件名', initial: '未命名.md', submit: () => undefined },
  confirm: { title: '删除', message: 'a.md', confirmLabel: '删除', onOk: () => undefined },
  saveChanges: { ids: ['t1'], after: () => undefined },
  encoding: { target: createTab({ content: 'x' }), path: '/a.md', snapshot: 'x', convert: true, lossy: false },
  info: { title: '文件关联', message: '已设为默认' },
  error: '读取文件失败',
  recovery: true,
  conflict: ['t1', 't2'],
  exportOpen: true,
  link: true,
  s3Settings: true,
  imageLink: { tabId: 't1', el: IMAGE_EL, src: 'a.png', href: '' },
  imageSize: { tabId: 't1', el: IMAGE_EL, width: '50%' },
  gitSettings: true,
  uploadProgress: true,
};

const ALL = Object.keys(SAMPLE) as ModalKind[];

describe('the dialogs state', () => {
  it.each(ALL)('%s opens with its data, closes, and sets the modal flag as it blocks or not', (kind) => {
    const open = modalsReducer(NO_MODALS, openModal(kind, SAMPLE[kind]));
    expect(open[kind]).toBe(SAMPLE[kind]);
    expect(modalOpenFlag(open)).toBe(BLOCKING[kind]);
    const closed = modalsReducer(open, closeModal(kind));
    expect(closed[kind]).toBeUndefined();
    expect(modalOpenFlag(closed)).toBe(false);
  });

  it('the error and information boxes, the S3 settings, the upload progress and the image dialogs leave the shortcuts on', () => {
    expect(ALL.filter((k) => !BLOCKING[k]).sort()).toEqual(['error', 'imageLink', 'imageSize', 'info', 's3Settings', 'uploadProgress']);
    expect(BLOCKING.gitSettings).toBe(true);
  });

  it('every dialog has its one place in the overlay order', () => {
    const order = OVERLAY_ORDER.filter((k) => k !== 'notice' && k !== 'editorContextMenu');
    expect([...order].sort()).toEqual([...ALL].sort());
    expect(new Set(OVERLAY_ORDER).size).toBe(OVERLAY_ORDER.length);
    const at = (k: (typeof OVERLAY_ORDER)[number]) => OVERLAY_ORDER.indexOf(k);
    expect(at('exportOpen')).toBeLessThan(at('notice'));
    expect(at('notice')).toBeLessThan(at('editorContextMenu'));
    expect(at('editorContextMenu')).toBeLessThan(at('recovery'));
    expect(at('imageSize')).toBeLessThan(at('error'));
    expect(OVERLAY_ORDER[0]).toBe('gitSettings');
    expect(OVERLAY_ORDER.at(-1)).toBe('encoding');
  });

  it('dialogs stack: closing one keeps the others and their flag', () => {
    let s = modalsReducer(NO_MODALS, openModal('saveChanges', SAMPLE.saveChanges));
    s = modalsReducer(s, openModal('error', '写入失败'));
    s = modalsReducer(s, openModal('encoding', SAMPLE.encoding));
    s = modalsReducer(s, closeModal('encoding'));
    expect(Object.keys(s).sort()).toEqual(['error', 'saveChanges']);
    expect(modalOpenFlag(s)).toBe(true);
    s = modalsReducer(s, closeModal('saveChanges'));
    expect(modalOpenFlag(s)).toBe(false);
    expect(s.error).toBe('写入失败');
  });

  it('a newer error replaces the shown one; repeating or closing nothing keeps the very same state', () => {
    const a = modalsReducer(NO_MODALS, openModal('error', 'one'));
    const b = modalsReducer(a, openModal('error', 'two'));
    expect(b.error).toBe('two');
    expect(modalsReducer(b, openModal('error', 'two'))).toBe(b);
    expect(modalsReducer(b, closeModal('about'))).toBe(b);
  });
});
