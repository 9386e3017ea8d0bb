// The find bar floating at the top right of the editing area: query,
// options, counter and navigation, and the replace row when it is shown.
// Its buttons carry the window's tooltip bubble.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import type { FindOptions } from '../../editor/pane/findEngine';
import { Tooltip } from '../../common/Tooltip';
import './findbar.css';

export interface FindBarProps {
  query: string;
  replacement: string;
  showReplace: boolean;
  opts: FindOptions;
  count: number;
  current: number;
  error: string | null;
  onQueryChange: (text: string) => void;
  onReplacementChange: (text: string) => void;
  onToggleReplace: () => void;
  onOptsChange: (opts: FindOptions) => void;
  onNext: () => void;
  onPrev: () => void;
  onReplace: () => void;
  onReplaceAll: () => void;
  onClose: () => void;
}

const TOGGLES: { text: string; label: string; key: keyof FindOptions }[] = [
  { text: 'Aa', label: '区分大小写', key: 'caseSensitive' },
  { text: '整词', label: '全词匹配', key: 'wholeWord' },
  { text: '.*', label: '正则表达式', key: 'regex' },
];

/** The counter's text: the error, "无结果", "n / count", or nothing for an empty query. */
export function findCountText(p: Pick<FindBarProps, 'query' | 'count' | 'current' | 'error'>): string {
  if (p.error) return p.error;
  if (!p.query) return '';
  return p.count === 0 ? '无结果' : `${p.current + 1} / ${p.count}`;
}

/** A button of the bar whose tooltip is also its accessible name. */
function TipButton(props: { tip: string; className: string; pressed?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip label={props.tip}>
      <button type="button" className={props.className} aria-label={props.tip} aria-pressed={props.pressed} onClick={props.onClick}>
        {props.children}
      </button>
    </Tooltip>
  );
}

export function FindBar(p: FindBarProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  const onQueryKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (e.shiftKey) p.onPrev();
      else p.onNext();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      p.onClose();
    }
  };
  const onReplacementKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      p.onClose();
    }
  };
  const toggleLabel = p.showReplace ? '收起替换' : '展开替换';

  return (
    <div className="findbar">
      <div className="findbar-row">
        <TipButton tip={toggleLabel} className="find-icon" onClick={p.onToggleReplace}>
          {p.showReplace ? '▾' : '▸'}
        </TipButton>
        <input
          ref={input}
          className="input find-input"
          placeholder="查找"
          value={p.query}
          onChange={(e) => p.onQueryChange(e.target.value)}
          onKeyDown={onQueryKey}
        />
        {TOGGLES.map((t) => (
          <TipButton
            key={t.key}
            tip={t.label}
            className={p.opts[t.key] ? 'find-toggle on' : 'find-toggle'}
            pressed={p.opts[t.key]}
            onClick={() => p.onOptsChange({ ...p.opts, [t.key]: !p.opts[t.key] })}
          >
            {t.text}
          </TipButton>
        ))}
        <span className="find-count">{findCountText(p)}</span>
        <Tooltip label="上一个 (Shift+Enter)">
          <button type="button" className="find-icon" aria-label="上一个" onClick={p.onPrev}>
            ↑
          </button>
        </Tooltip>
        <Tooltip label="下一个 (Enter)">
          <button type="button" className="find-icon" aria-label="下一个" onClick={p.onNext}>
            ↓
          </button>
        </Tooltip>
        <Tooltip label="关闭 (Esc)">
          <button type="button" className="find-icon" aria-label="关闭" onClick={p.onClose}>
            ✕
          </button>
        </Tooltip>
      </div>
      {p.showReplace && (
        <div className="findbar-row">
          <span className="find-spacer" />
          <input
            className="input find-input"
            placeholder="替换为"
            value={p.replacement}
            onChange={(e) => p.onReplacementChange(e.target.value)}
            onKeyDown={onReplacementKey}
          />
          <button type="button" className="find-action" onClick={p.onReplace}>
            替换
          </button>
          <button type="button" className="find-action" onClick={p.onReplaceAll}>
            全部替换
          </button>
        </div>
      )}
    </div>
  );
}
