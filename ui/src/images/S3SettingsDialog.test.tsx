// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { S3Config, S3SecretStatus } from '../bridge/platform';
import { byText, cleanup, fire, render, settle } from '../testing/testRender';
import { DEFAULT_S3_SETTINGS, type S3Settings } from '../imageRules/classify';
import { S3_DIALOG_TEXT, S3SettingsDialog, type S3DialogHost } from './S3SettingsDialog';
import { S3_SAVED, S3_SAVED_MEMORY_ONLY, saveS3Settings } from './s3Settings';

afterEach(cleanup);

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  fire(input, 'input');
}

function host(over: Partial<S3DialogHost> = {}): S3DialogHost & { tested: S3Config[] } {
  const tested: S3Config[] = [];
  return {
    tested,
    testConnection: async (c) => {
      tested.push(c);
      if (c.bucket === 'missing') throw new Error('服务器返回 404：存储桶不存在（检查桶名与区域）。');
      return '连接成功：存储桶可访问，密钥有效。';
    },
    secretStatus: async () => ({ stored: false, where: null }),
    ...over,
  };
}

const filled: S3Settings = { ...DEFAULT_S3_SETTINGS, region: 'us-east-1', bucket: 'missing', accessKey: 'AK', secretKey: '', extra: 'kept' } as S3Settings;

describe('S3SettingsDialog', () => {
  it('tests the unsaved values, shows the failure in red, and any edit clears the line', async () => {
    const h = host();
    const r = render(<S3SettingsDialog initial={filled} onSave={vi.fn()} onClose={vi.fn()} host={h} />);
    const q = (n: string) => r.container.querySelector<HTMLInputElement>(`input[name=${n}]`)!;
    expect(q('secretKey').type).toBe('password');
    expect(q('secretKey').autocomplete).toBe('off');
    type(q('prefix'), 'notes/');
    fire(byText(r.container, 'button', '测试连接'), 'click');
    expect(r.container.querySelector('.s3-status')?.textContent).toBe(S3_DIALOG_TEXT.testing);
    expect(byText(r.container, 'button', '测试连接').hasAttribute('disabled')).toBe(true);
    await settle();
    const line = r.container.querySelector<HTMLElement>('.s3-status')!;
    expect(line.textContent).toBe('服务器返回 404：存储桶不存在（检查桶名与区域）。');
    expect(line.style.color).toBe('var(--danger, #c0392b)');
    expect(h.tested).toEqual([{ endpoint: '', region: 'us-east-1', bucket: 'missing', accessKey: 'AK', secretKey: '', prefix: 'notes/', publicBase: '' }]);
    type(q('bucket'), 'bucket');
    expect(r.container.querySelector('.s3-status')).toBeNull();
    fire(byText(r.container, 'button', '测试连接'), 'click');
    await settle();
    expect(r.container.querySelector<HTMLElement>('.s3-status')!.style.color).toBe('');
  });

  it('saves the form as it stands, extra keys kept; Escape in a field and the backdrop close without saving', async () => {
    const onSave = vi.fn();
    const onClose = vi.fn();
    const r = render(<S3SettingsDialog initial={filled} onSave={onSave} onClose={onClose} host={host()} />);
    const secret = r.container.querySelector<HTMLInputElement>('input[name=secretKey]')!;
    type(secret, 'typed');
    fire(r.container.querySelector('input[name=autoUpload]')!, 'click');
    fire(secret, 'keydown', { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fire(r.container.querySelector('.modal-backdrop')!, 'click');
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onSave).not.toHaveBeenCalled();
    fire(byText(r.container, 'button', '保存'), 'click');
    expect(onSave).toHaveBeenCalledWith({ ...filled, secretKey: 'typed', autoUpload: true });
  });

  it.each([
    [{ stored: true, where: 'keyring' } as S3SecretStatus, S3_DIALOG_TEXT.storedSecret, false],
    // Kept in memory only: never claimed to be in the credential store.
    [{ stored: true, where: 'memory' } as S3SecretStatus, S3_DIALOG_TEXT.storedInMemory, true],
    [{ stored: false, where: null } as S3SecretStatus, '', false],
  ])('a stored secret %j shows where it is in the placeholder; memory only gets its line', async (status, placeholder, memoryLine) => {
    const r = render(<S3SettingsDialog initial={filled} onSave={vi.fn()} onClose={vi.fn()} host={host({ secretStatus: async () => status })} />);
    await settle();
    expect(r.container.querySelector<HTMLInputElement>('input[name=secretKey]')!.placeholder).toBe(placeholder);
    expect(r.container.querySelector('.s3-secret-memory')?.textContent ?? null).toBe(memoryLine ? S3_DIALOG_TEXT.memoryOnly : null);
  });
});

describe('saveS3Settings', () => {
  const values: S3Settings = { ...filled, secretKey: ' sk ' };
  it.each([
    ['keyring', async () => ({ stored: true, where: 'keyring' }) as S3SecretStatus, '', S3_SAVED, true],
    ['memory', async () => ({ stored: true, where: 'memory' }) as S3SecretStatus, '', S3_SAVED_MEMORY_ONLY, true],
    ['store fails', async (): Promise<S3SecretStatus> => { throw new Error('x'); }, ' sk ', S3_SAVED_MEMORY_ONLY, true],
    ['no host', null, ' sk ', S3_SAVED, false],
  ])('%s', async (_n, storeSecret, keptSecret, notice, asked) => {
    const calls: S3Config[] = [];
    const setS3 = vi.fn();
    const notify = vi.fn();
    const store = storeSecret ? (c: S3Config) => (calls.push(c), storeSecret()) : null;
    await saveS3Settings(values, { storeSecret: store, setS3, notify });
    expect(setS3).toHaveBeenCalledWith({ ...values, secretKey: keptSecret });
    expect(notify).toHaveBeenCalledWith(notice);
    expect(calls.length > 0).toBe(asked);
    if (asked) expect(calls[0].secretKey).toBe(' sk ');
  });

  it('an empty secret keeps the stored one and asks nothing', async () => {
    const store = vi.fn();
    const setS3 = vi.fn();
    await saveS3Settings(filled, { storeSecret: store, setS3, notify: vi.fn() });
    expect(store).not.toHaveBeenCalled();
    expect(setS3).toHaveBeenCalledWith(filled);
  });
});
