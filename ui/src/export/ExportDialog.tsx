// The export dialog of the active tab: two HTML exports, copy as HTML and print.
import { useEffect } from 'react';
import { ModalFrame } from '../dialogs/frames';
import './export.css';

export const EXPORT_NOTE =
  '导出 HTML 为独立文件：公式以 KaTeX 样式呈现（样式表走 CDN，离线时公式退化为 MathML 显示），Mermaid 图表渲染为 SVG，代码块带语法高亮。';

export function ExportDialog(props: {
  title: string;
  onExport: (mode: 'relative' | 'embed') => void;
  onCopy: () => void;
  onPrint: () => void;
  onClose: () => void;
}) {
  const { onClose } = props;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <ModalFrame onCancel={onClose} className="export-dialog">
      <h3>{`导出《${props.title}》`}</h3>
      <div className="export-choices">
        <button type="button" onClick={() => props.onExport('relative')}>
          导出 HTML（图片保持相对路径）
        </button>
        <button type="button" onClick={() => props.onExport('embed')}>
          导出 HTML（图片内嵌，单文件）
        </button>
        <button type="button" onClick={props.onCopy}>
          复制为 HTML（粘贴到公众号/网页编辑器）
        </button>
        <button type="button" onClick={props.onPrint}>
          打印 / 导出 PDF…
        </button>
      </div>
      <p className="export-note">{EXPORT_NOTE}</p>
      <div className="modal-actions">
        <button type="button" onClick={onClose}>
          取消
        </button>
      </div>
    </ModalFrame>
  );
}
