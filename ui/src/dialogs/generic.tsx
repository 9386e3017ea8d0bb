// The generic dialogs the controller opens: about, information, error, quit,
// prompt and confirmation.
import { useEffect, useRef, useState } from 'react';
import { ModalFrame, StaticModalFrame } from './frames';

export const APP_VERSION_LINE = 'Windows Markdown 所见即所得编辑器 · 版本 0.1.0（阶段 1）';
export const ENGINE_LINE = '内核：Milkdown 7.23（ProseMirror）';

export function AboutDialog({ onClose }: { onClose: () => void }) {
  return (
    <ModalFrame onCancel={onClose}>
      <h3>vantorel</h3>
      <p>{APP_VERSION_LINE}</p>
      <p>{ENGINE_LINE}</p>
      <div className="modal-actions">
        <button type="button" className="primary" onClick={onClose}>
          关闭
        </button>
      </div>
    </ModalFrame>
  );
}

export function InfoDialog({ title, message, onClose }: { title: string; message: string; onClose: () => void }) {
  return (
    <ModalFrame onCancel={onClose}>
      <h3>{title}</h3>
      <p className="modal-message">{message}</p>
      <div className="modal-actions">
        <button type="button" className="primary" onClick={onClose}>
          知道了
        </button>
      </div>
    </ModalFrame>
  );
}

export function ErrorDialog({ message, onClose }: { message: string; onClose: () => void }) {
  return <InfoDialog title="操作失败" message={message} onClose={onClose} />;
}

export function quitMessage(titles: string[]): string {
  return `以下文档有未保存的修改：${titles.join('、')}。未命名草稿已自动留存，下次启动可恢复。`;
}

export function QuitDialog(props: {
  titles: string[];
  onSaveAndQuit: () => void;
  onDiscardAndQuit: () => void;
  onCancel: () => void;
}) {
  return (
    <StaticModalFrame>
      <h3>退出前保存？</h3>
      <p>{quitMessage(props.titles)}</p>
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          取消
        </button>
        <button type="button" onClick={props.onDiscardAndQuit}>
          不保存退出
        </button>
        <button type="button" className="primary" onClick={props.onSaveAndQuit}>
          保存并退出
        </button>
      </div>
    </StaticModalFrame>
  );
}

export function PromptDialog(props: {
  title: string;
  label: string;
  initial: string;
  onSubmit: (text: string) => void;
  onCancel: () => void;
}) {
  const [text, setText] = useState(props.initial);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);
  const trimmed = text.trim();
  return (
    <StaticModalFrame>
      <h3>{props.title}</h3>
      <label className="modal-field">
        <span>{props.label}</span>
        <input
          ref={inputRef}
          className="input"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              if (trimmed) props.onSubmit(trimmed);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              props.onCancel();
            }
          }}
        />
      </label>
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          取消
        </button>
        <button type="button" className="primary" disabled={!trimmed} onClick={() => props.onSubmit(trimmed)}>
          确定
        </button>
      </div>
    </StaticModalFrame>
  );
}

export function ConfirmDialog(props: {
  title: string;
  message: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <StaticModalFrame>
      <h3>{props.title}</h3>
      <p className="modal-message">{props.message}</p>
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          取消
        </button>
        <button type="button" className="danger" onClick={props.onConfirm}>
          {props.confirmLabel}
        </button>
      </div>
    </StaticModalFrame>
  );
}
