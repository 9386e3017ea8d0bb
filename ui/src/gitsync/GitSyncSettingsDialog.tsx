// The folder's remote, initial branch and sync interval.
import { useRef, useState } from 'react';
import { useEscapeLayer } from '../common/escapeLayers';
import { ModalFrame } from '../dialogs/frames';
import { Dropdown } from '../common/Dropdown';
import { GIT_INTERVALS, parseInterval } from './gitsync';

export const GIT_DIALOG_NOTE =
  '同步顺序：提交本地更改 → 拉取远程更新（变基）→ 推送。若本地与远程改了相同内容， 同步会停下并提示，不会强行覆盖，需要在该文件夹手动处理。 同步范围是文件夹内的全部文件（.gitignore 排除的除外）；新建仓库时会自动生成 一份 .gitignore，排除系统垃圾、临时文件与 .env。';

export function GitSyncSettingsDialog(props: {
  isRepo: boolean;
  branch: string | null;
  initialRemoteUrl: string;
  initialIntervalMin: number;
  busy: boolean;
  error: string | null;
  onSave: (address: string, branch: string, interval: number) => void;
  onClose: () => void;
}) {
  const { isRepo, busy } = props;
  const [address, setAddress] = useState(props.initialRemoteUrl);
  const [branch, setBranch] = useState('main');
  const [interval, setInterval] = useState(String(parseInterval(props.initialIntervalMin)));
  const closeRef = useRef(() => {});
  closeRef.current = () => {
    if (!busy) props.onClose();
  };

  useEscapeLayer(true, () => closeRef.current());

  const save = () => props.onSave(address.trim(), branch.trim() || 'main', parseInterval(interval));

  return (
    <ModalFrame onCancel={() => closeRef.current()} className="gitsync-settings">
      <h3>Git 同步设置</h3>
      <p className="modal-note">{GIT_DIALOG_NOTE}</p>
      <label className="modal-field">
        <span>远程仓库地址（origin）</span>
        <input className="input" name="remoteUrl" placeholder="https://github.com/you/notes.git" value={address}
          onChange={(e) => setAddress(e.target.value)} />
      </label>
      {isRepo ? (
        <p className="modal-note">当前分支：{props.branch || '（无）'}。分支切换请用 Git 工具完成，这里只管同步。</p>
      ) : (
        <label className="modal-field">
          <span>初始分支</span>
          <input className="input" name="branch" value={branch} onChange={(e) => setBranch(e.target.value)} />
        </label>
      )}
      <div className="modal-field">
        <span>定时同步</span>
        <Dropdown
          ariaLabel="定时同步间隔"
          value={interval}
          options={GIT_INTERVALS.map((i) => ({ value: String(i.value), label: i.label }))}
          onChange={setInterval}
          disabled={busy}
        />
      </div>
      {props.error && <p className="modal-error">{props.error}</p>}
      <div className="modal-actions">
        <button type="button" disabled={busy} onClick={() => closeRef.current()}>取消</button>
        <button type="button" className="primary" disabled={busy} onClick={save}>
          {busy ? '处理中…' : isRepo ? '保存设置' : '初始化并启用'}
        </button>
      </div>
    </ModalFrame>
  );
}
