// The progress of a batch upload; it stays until closed after the end.
import { StaticModalFrame } from '../dialogs/frames';
import { progressLine, type UploadProgress } from './upload';

export function UploadProgressDialog({ progress, onClose }: { progress: UploadProgress; onClose: () => void }) {
  return (
    <StaticModalFrame>
      <h3>上传图片到 S3</h3>
      <p className="upload-progress-line">{progressLine(progress)}</p>
      {progress.finished &&
        progress.errors.map((e, i) => (
          <p key={i} className="upload-error" style={{ color: 'var(--danger, #c0392b)' }}>
            {e}
          </p>
        ))}
      <div className="modal-actions">
        <button type="button" className="primary" disabled={!progress.finished} onClick={onClose}>
          关闭
        </button>
      </div>
    </StaticModalFrame>
  );
}
