// The status bar: counts and cursor of the active document, its encoding and
// line ending, saved state, editing mode, zoom and the running mode.

export interface StatusBarProps {
  words: number;
  chars: number;
  lines: number;
  cursor: { line: number; col: number };
  encoding: string;
  lineEnding: string;
  dirty: boolean;
  sourceMode: boolean;
  desktopMode: boolean;
  zoom: number;
  pendingImages: number;
  onUploadImages: () => void;
}

export function StatusBar(p: StatusBarProps) {
  return (
    <footer className="statusbar">
      <span>字数：{p.words}</span>
      <span>字符：{p.chars}</span>
      <span>
        行：{p.cursor.line}，列：{p.cursor.col}
      </span>
      <span>共 {p.lines} 行</span>
      <span>{p.encoding}</span>
      <span>{p.lineEnding}</span>
      <span>{p.dirty ? '未保存' : '已保存'}</span>
      <span>{p.sourceMode ? '源代码模式' : '即时渲染'}</span>
      <span className="statusbar-right">
        {p.pendingImages > 0 && p.onUploadImages && (
          <button type="button" className="status-upload-btn" onClick={p.onUploadImages}>
            上传图片到 S3（{p.pendingImages} 张未传）
          </button>
        )}
        <span>{Math.round(p.zoom * 100)}%</span>
        <span>{p.desktopMode ? '桌面模式' : 'Web 降级模式（调试）'}</span>
      </span>
    </footer>
  );
}
