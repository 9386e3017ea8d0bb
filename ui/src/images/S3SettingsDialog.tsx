// The S3 upload settings: seven fields, automatic upload, a connection test
// of the values as they stand, saved or not. The secret key is not kept with
// the preferences: saving hands it to the host's credential store, and an
// empty field keeps the secret stored for the same endpoint, bucket and key.
import { useEffect, useRef, useState } from 'react';
import { ModalFrame } from '../dialogs/frames';
import { s3SecretStatus, s3TestConnection, type S3Config, type S3SecretStatus } from '../bridge/platform';
import { toS3Config, type S3Settings } from '../imageRules/classify';

export const S3_DIALOG_TEXT = {
  title: 'S3 图片上传设置',
  note: '图片上传到你自己的 S3 兼容存储（AWS S3、MinIO、Cloudflare R2、阿里云 OSS 等）， 文档里的图片引用随之换成公开访问地址。密钥只保存在本机设置里，不会写进文档。',
  autoUpload: '自动上传图片（粘贴/插入的图片落盘后自动上传，并换成 S3 地址）',
  testing: '正在连接…',
  storedSecret: '已保存在系统凭据存储中，留空即沿用',
  storedInMemory: '已在本次运行中保留（未保存到系统凭据存储），留空即沿用',
  memoryOnly: '未找到系统凭据存储，密钥只在本次运行期间保留在内存里。',
};

type TextField = 'endpoint' | 'region' | 'bucket' | 'accessKey' | 'secretKey' | 'prefix' | 'publicBase';

const FIELDS: { key: TextField; label: string; placeholder?: string; secret?: boolean; noAuto?: boolean }[] = [
  { key: 'endpoint', label: '服务端点（Endpoint，可空 = AWS S3）', placeholder: 'https://s3.example.com' },
  { key: 'region', label: '区域（Region）*', placeholder: 'us-east-1' },
  { key: 'bucket', label: '存储桶（Bucket）*', placeholder: 'my-images' },
  { key: 'accessKey', label: 'Access Key *', noAuto: true },
  { key: 'secretKey', label: 'Secret Key *', secret: true, noAuto: true },
  { key: 'prefix', label: '路径前缀（可空，对象键 = 前缀 + 文件名）', placeholder: 'notes/' },
  {
    key: 'publicBase',
    label: '自定义访问域名（可空；回填地址 = 此域名 / 存储桶 / 前缀 / 文件名，适合 MinIO 等 API 与访问地址分离的部署）',
    placeholder: 'https://cdn.example.com',
  },
];

type Status = { kind: 'idle' | 'busy' | 'ok' | 'err'; text: string };

export interface S3DialogHost {
  testConnection(config: S3Config): Promise<string>;
  /** Where a secret of these settings is kept; null without a host. */
  secretStatus(config: S3Config): Promise<S3SecretStatus | null>;
}

export const bridgeS3DialogHost: S3DialogHost = {
  testConnection: s3TestConnection,
  secretStatus: s3SecretStatus,
};

/** Where a stored secret is, as the host tells it. */
function storedSecretText(s: S3SecretStatus): string {
  return s.where === 'keyring' ? S3_DIALOG_TEXT.storedSecret : S3_DIALOG_TEXT.storedInMemory;
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function S3SettingsDialog({ initial, onSave, onClose, host = bridgeS3DialogHost }: {
  initial: S3Settings;
  onSave: (values: S3Settings) => void;
  onClose: () => void;
  host?: S3DialogHost;
}) {
  const [form, setForm] = useState<S3Settings>(() => ({ ...initial }));
  const [status, setStatus] = useState<Status>({ kind: 'idle', text: '' });
  const [secret, setSecret] = useState<S3SecretStatus | null>(null);
  const alive = useRef(true);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    alive.current = true;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onCloseRef.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      alive.current = false;
      document.removeEventListener('keydown', onKey);
    };
  }, []);

  // Which secret is stored follows the endpoint, bucket and access key.
  const { endpoint, bucket, accessKey } = form;
  useEffect(() => {
    let current = true;
    host
      .secretStatus(toS3Config({ ...form, secretKey: '' }))
      .then((s) => current && setSecret(s))
      .catch(() => current && setSecret(null));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [host, endpoint, bucket, accessKey]);

  const update = (patch: Partial<S3Settings>) => {
    setForm((f) => ({ ...f, ...patch }));
    setStatus({ kind: 'idle', text: '' });
  };

  const test = async () => {
    setStatus({ kind: 'busy', text: S3_DIALOG_TEXT.testing });
    try {
      const text = await host.testConnection(toS3Config(form));
      if (alive.current) setStatus({ kind: 'ok', text });
    } catch (e) {
      if (alive.current) setStatus({ kind: 'err', text: errorText(e) });
    }
  };

  return (
    <ModalFrame onCancel={onClose} className="s3-settings">
      <h3>{S3_DIALOG_TEXT.title}</h3>
      <p className="modal-note">{S3_DIALOG_TEXT.note}</p>
      {FIELDS.map((f) => (
        <label key={f.key} className="modal-field">
          <span>{f.label}</span>
          <input
            className="input"
            name={f.key}
            type={f.secret ? 'password' : 'text'}
            autoComplete={f.noAuto ? 'off' : undefined}
            placeholder={f.secret && secret?.stored ? storedSecretText(secret) : f.placeholder}
            value={form[f.key]}
            onChange={(e) => update({ [f.key]: e.target.value })}
          />
        </label>
      ))}
      <label className="setting-row">
        <input type="checkbox" name="autoUpload" checked={form.autoUpload}
          onChange={(e) => update({ autoUpload: e.target.checked })} />
        <span>{S3_DIALOG_TEXT.autoUpload}</span>
      </label>
      {secret?.where === 'memory' && <p className="modal-note s3-secret-memory">{S3_DIALOG_TEXT.memoryOnly}</p>}
      {status.kind !== 'idle' && (
        <p className="modal-note s3-status" data-kind={status.kind}
          style={status.kind === 'err' ? { color: 'var(--danger, #c0392b)' } : undefined}>
          {status.text}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" disabled={status.kind === 'busy'} onClick={() => void test()}>测试连接</button>
        <button type="button" onClick={onClose}>取消</button>
        <button type="button" className="primary" onClick={() => onSave(form)}>保存</button>
      </div>
    </ModalFrame>
  );
}
