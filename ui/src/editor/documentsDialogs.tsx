// The two questions of the document flows: confirming a save that rewrites a
// file as UTF-8 (or drops bytes that could not be decoded), and saving before
// tabs close.
import { ModalFrame } from '../dialogs/frames';
import { encodingDialogText, lossyDialogText, saveChangesText, type PendingConversion } from './documents';

export function EncodingDialog(props: { pending: PendingConversion; onConfirm: () => void; onCancel: () => void }) {
  const { pending } = props;
  const encoding = pending.target.encoding;
  return (
    <ModalFrame onCancel={props.onCancel}>
      <h3>{pending.convert ? '文档编码将转为 UTF-8' : '文档含有无法解码的字节'}</h3>
      {pending.convert && <p>{encodingDialogText(pending.path, encoding)}</p>}
      {pending.lossy && <p className="modal-warning">{lossyDialogText(pending.path, encoding)}</p>}
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          取消保存
        </button>
        <button type="button" className="primary" onClick={props.onConfirm}>
          {pending.convert ? '转为 UTF-8 保存' : '仍然保存'}
        </button>
      </div>
    </ModalFrame>
  );
}

export function SaveChangesDialog(props: {
  titles: string[];
  onSave: () => void;
  onDiscard: () => void;
  onCancel: () => void;
}) {
  return (
    <ModalFrame onCancel={props.onCancel}>
      <h3>保存修改？</h3>
      <p>{saveChangesText(props.titles)}</p>
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          取消
        </button>
        <button type="button" onClick={props.onDiscard}>
          不保存
        </button>
        <button type="button" className="primary" onClick={props.onSave}>
          保存
        </button>
      </div>
    </ModalFrame>
  );
}
