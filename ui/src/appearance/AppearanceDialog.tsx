// The "外观与设置" dialog: the global document theme, the active tab's own
// theme, the user's style sheet and the autosave settings. It holds no state
// of its own beyond the interval being typed: every control shows and writes
// the controller's state, so changes take effect at once and there is no cancel.
import { useEffect, useRef, useState } from 'react';
import { Dropdown } from '../common/Dropdown';
import { useEscapeLayer } from '../common/escapeLayers';
import { clampAutosaveSeconds } from './autosaveInterval';
import { DOCUMENT_THEMES } from './themes';

export interface AppearanceDialogProps {
  docTheme: string;
  /** The active tab's override; null also when no tab is active. */
  override: string | null;
  customCss: string;
  autosave: boolean;
  autosaveSeconds: number;
  hasTab: boolean;
  onDocTheme(id: string): void;
  onOverride(id: string | null): void;
  onCustomCss(text: string): void;
  onAutosave(change: { autosave?: boolean; autosaveSeconds?: number }): void;
  onClose(): void;
}

export const FOLLOW_GLOBAL_LABEL = '跟随全局主题';
export const CSS_PLACEHOLDER = '.milkdown .ProseMirror h1 { color: #b3261e; }';

const THEME_OPTIONS = [
  { value: '', label: FOLLOW_GLOBAL_LABEL },
  ...DOCUMENT_THEMES.map((t) => ({ value: t.id, label: t.name })),
];

/** The interval field keeps what is typed and stores it clamped when it loses
 *  the focus, on Enter, or when the dialog goes while a value is being typed. */
function IntervalField({ seconds, onCommit }: { seconds: number; onCommit(n: number): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const pending = useRef<{ draft: string | null; onCommit(n: number): void }>({ draft: null, onCommit });
  pending.current = { draft, onCommit };
  const commit = () => {
    if (draft === null) return;
    setDraft(null);
    onCommit(clampAutosaveSeconds(draft));
  };
  useEffect(
    () => () => {
      const p = pending.current;
      if (p.draft !== null) p.onCommit(clampAutosaveSeconds(p.draft));
    },
    [],
  );
  return (
    <input
      type="number"
      className="input autosave-seconds"
      min={10}
      max={600}
      aria-label="自动保存间隔（秒）"
      value={draft ?? String(seconds)}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
      }}
    />
  );
}

export function AppearanceDialog(p: AppearanceDialogProps) {
  const { onClose } = p;
  useEscapeLayer(true, onClose);

  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div className="modal appearance-dialog" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <h3>外观与设置</h3>
        <div className="appearance-label">主题（文档排版与界面配色整套生效）</div>
        <div className="theme-cards">
          {DOCUMENT_THEMES.map((t) => (
            <button
              key={t.id}
              type="button"
              className={`theme-card${t.id === p.docTheme ? ' active' : ''}`}
              data-theme-id={t.id}
              onClick={() => p.onDocTheme(t.id)}
            >
              <strong>{t.name}</strong>
              <span className="theme-card-desc">{t.description}</span>
            </button>
          ))}
        </div>
        <div className="modal-field appearance-field">
          <span className="modal-field-label">
            当前文档临时主题{p.hasTab ? '' : '（未打开文档）'}
          </span>
          <Dropdown
            value={p.hasTab ? p.override ?? '' : ''}
            options={THEME_OPTIONS}
            disabled={!p.hasTab}
            ariaLabel="当前文档临时主题"
            onChange={(v) => p.onOverride(v === '' ? null : v)}
          />
        </div>
        <label className="modal-field appearance-field">
          <span className="modal-field-label">自定义 CSS（即时生效；建议以 .milkdown 开头限定作用范围）</span>
          <textarea
            className="input css-input"
            rows={6}
            spellCheck={false}
            placeholder={CSS_PLACEHOLDER}
            value={p.customCss}
            onChange={(e) => p.onCustomCss(e.target.value)}
          />
        </label>
        <div className="autosave-row">
          <label>
            <input type="checkbox" checked={p.autosave} onChange={(e) => p.onAutosave({ autosave: e.target.checked })} />
            自动保存（仅已落盘文档）
          </label>
          <label>
            间隔
            <IntervalField seconds={p.autosaveSeconds} onCommit={(n) => p.onAutosave({ autosaveSeconds: n })} />秒
          </label>
        </div>
        <div className="modal-actions">
          <button type="button" className="primary" onClick={onClose}>
            完成
          </button>
        </div>
      </div>
    </div>
  );
}
