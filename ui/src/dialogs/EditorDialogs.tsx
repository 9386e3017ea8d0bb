// The editor's small dialogs: inserting a link, an image's address and
// click-through link, and an image's display width.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ModalFrame } from './frames';
import { initialSize, submittedWidth, type SizeUnit } from './imageSize';

const useFocusOnMount = () => {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return ref;
};

const onEnter = (run: () => void) => (e: KeyboardEvent) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    run();
  }
};

export function LinkDialog({ onSubmit, onCancel }: { onSubmit: (href: string) => void; onCancel: () => void }) {
  const [href, setHref] = useState('https://');
  const ref = useFocusOnMount();
  const submit = () => onSubmit(href.trim());
  return (
    <ModalFrame onCancel={onCancel} className="editor-dialog">
      <h3>插入链接</h3>
      <input
        ref={ref}
        className="modal-input"
        value={href}
        placeholder="https://example.com"
        onChange={(e) => setHref(e.target.value)}
        onKeyDown={onEnter(submit)}
      />
      <div className="modal-actions">
        <button type="button" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="primary" onClick={submit}>
          确定
        </button>
      </div>
    </ModalFrame>
  );
}

export function ImageLinkDialog(props: {
  src: string;
  linkHref: string;
  onSubmit: (src: string, linkHref: string) => void;
  onCancel: () => void;
}) {
  const [src, setSrc] = useState(props.src);
  const [href, setHref] = useState(props.linkHref);
  const ref = useFocusOnMount();
  const valid = src.trim() !== '';
  const submit = () => {
    if (valid) props.onSubmit(src.trim(), href.trim());
  };
  return (
    <ModalFrame onCancel={props.onCancel} className="editor-dialog">
      <h3>图片链接</h3>
      <label className="modal-field-label">
        图片地址
        <input
          ref={ref}
          className="modal-input"
          value={src}
          placeholder="图片地址（本地相对路径或 https://…）"
          onChange={(e) => setSrc(e.target.value)}
          onKeyDown={onEnter(submit)}
        />
      </label>
      <label className="modal-field-label">
        点击时打开的链接（可空）
        <input
          className="modal-input"
          value={href}
          placeholder="可空：填了之后点击图片会跳转到这个地址"
          onChange={(e) => setHref(e.target.value)}
          onKeyDown={onEnter(submit)}
        />
      </label>
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          取消
        </button>
        <button type="button" className="primary" disabled={!valid} onClick={submit}>
          确定
        </button>
      </div>
    </ModalFrame>
  );
}

export function ImageSizeDialog(props: {
  current: string | null;
  onSubmit: (width: string | null) => void;
  onCancel: () => void;
}) {
  const start = initialSize(props.current);
  const [value, setValue] = useState(start.value);
  const [unit, setUnit] = useState<SizeUnit>(start.unit);
  const ref = useFocusOnMount();
  const width = submittedWidth(value, unit);
  const submit = () => {
    if (width !== null) props.onSubmit(width);
  };
  return (
    <ModalFrame onCancel={props.onCancel} className="editor-dialog">
      <h3>调整图片大小</h3>
      <input
        ref={ref}
        className="modal-input"
        inputMode="decimal"
        value={value}
        placeholder={unit === 'percent' ? '如 50' : '如 600'}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={onEnter(submit)}
      />
      <div className="modal-field-row">
        <span className="modal-field-label">单位</span>
        <div className="seg-control" role="group" aria-label="单位">
          {(['px', 'percent'] as const).map((u) => (
            <button
              key={u}
              type="button"
              className={unit === u ? 'active' : undefined}
              aria-pressed={unit === u}
              onClick={() => setUnit(u)}
            >
              {u === 'px' ? '像素' : '百分比'}
            </button>
          ))}
        </div>
      </div>
      <p className="modal-note">
        {`宽度按${unit === 'percent' ? '段落宽度的百分比' : '像素'}缩放，高度等比。大小会写进文档（带尺寸的图片以 HTML 形式保存）。`}
      </p>
      <div className="modal-actions">
        {props.current ? (
          <button type="button" onClick={() => props.onSubmit(null)}>
            恢复原始大小
          </button>
        ) : null}
        <button type="button" onClick={props.onCancel}>
          取消
        </button>
        <button type="button" className="primary" disabled={width === null} onClick={submit}>
          确定
        </button>
      </div>
    </ModalFrame>
  );
}
