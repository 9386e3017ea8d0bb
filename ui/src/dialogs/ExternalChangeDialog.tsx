// A document with unsaved changes whose file another program changed: reload
// the disk version, keep the user's text, or save it elsewhere. It has no
// other way out (no backdrop click, no Escape).
import { StaticModalFrame } from './frames';

export function ExternalChangeDialog(props: {
  title: string;
  onReload: () => void;
  onKeepMine: () => void;
  onSaveAs: () => void;
  /** What made the window ask (for whoever reads a failure; not shown). */
  why?: string;
}) {
  return (
    <StaticModalFrame>
      <h3>文件已被外部修改</h3>
      <p>《{props.title}》在磁盘上已被其他程序修改，而你有未保存的更改。请选择如何处理：</p>
      <div className="conflict-actions" data-why={props.why}>
        <button type="button" className="primary" onClick={props.onReload}>
          重新加载磁盘版本（丢弃我的修改）
        </button>
        <button type="button" onClick={props.onKeepMine}>
          保留我的内容（下次保存时覆盖磁盘）
        </button>
        <button type="button" onClick={props.onSaveAs}>
          把我的内容另存为…
        </button>
      </div>
    </StaticModalFrame>
  );
}
