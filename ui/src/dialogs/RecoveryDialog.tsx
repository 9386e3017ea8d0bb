// The drafts left by an earlier run, offered one by one to be restored into a
// tab or discarded; "稍后再说" puts the question off until the next start.
import type { RecoveryEntry } from '../bridge/platform';
import { StaticModalFrame } from './frames';

/** The line under a draft's title: its time and its length in UTF-16 code units. */
export function draftMetaLine(d: Pick<RecoveryEntry, 'updatedAt' | 'content'>): string {
  return `${new Date(d.updatedAt).toLocaleString()} · ${d.content.length} 字`;
}

export function RecoveryDialog(props: {
  items: RecoveryEntry[];
  onRestore: (d: RecoveryEntry) => void;
  onDiscard: (d: RecoveryEntry) => void;
  onClose: () => void;
}) {
  if (props.items.length === 0) return null;
  return (
    <StaticModalFrame wide>
      <h3>发现未保存的草稿</h3>
      <p className="modal-note">以下内容在上次退出时尚未保存（已自动留存），可逐项恢复或丢弃：</p>
      <ul className="recovery-list">
        {props.items.map((d) => (
          <li key={d.docKey}>
            <div className="recovery-meta">
              <b>{d.title}</b>
              <span>{draftMetaLine(d)}</span>
            </div>
            <div className="recovery-actions">
              <button type="button" className="primary" onClick={() => props.onRestore(d)}>
                恢复
              </button>
              <button type="button" onClick={() => props.onDiscard(d)}>
                丢弃
              </button>
            </div>
          </li>
        ))}
      </ul>
      <div className="modal-actions">
        <button type="button" onClick={props.onClose}>
          稍后再说
        </button>
      </div>
    </StaticModalFrame>
  );
}
