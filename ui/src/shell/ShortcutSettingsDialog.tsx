// Settings of the rebindable shortcuts: capture a new combination, unbind,
// reset to the default, and settle a clash with another action.
import { useEffect, useState } from 'react';
import { ModalFrame } from '../dialogs/frames';
import { installedPersistence } from '../common/persistencePort';
import {
  FIXED_EDITOR_KEYS,
  SHORTCUT_ACTIONS,
  comboFromEvent,
  effectiveShortcuts,
  findComboOwner,
  formatCombo,
  type ShortcutOverrides,
} from './shortcuts';

export const MODIFIER_HINT = '快捷键需要带 Ctrl 或 Alt 修饰键，纯按键不会被应用触发。';

/** The closing note; it promises that changes are kept only when preferences
 *  are stored. */
export function shortcutNote(persisted: boolean): string {
  return `Ctrl+0 取「段落」，恢复默认缩放走视图菜单。${persisted ? '设置即时生效并随偏好保存。' : '设置即时生效，仅在本次运行期间有效。'}`;
}

interface Conflict {
  actionId: string;
  combo: string;
  ownerLabel: string;
  ownerId: string;
}

export function ShortcutSettingsDialog(props: {
  overrides: ShortcutOverrides;
  onChange: (next: ShortcutOverrides) => void;
  onClose: () => void;
  /** Whether preferences are stored; by default, whether storage is installed. */
  persisted?: boolean;
}) {
  const { overrides, onChange } = props;
  const persisted = props.persisted ?? installedPersistence() !== null;
  const [capturing, setCapturing] = useState<string | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const eff = effectiveShortcuts(overrides);

  useEffect(() => {
    if (!capturing) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Escape') {
        setCapturing(null);
        return;
      }
      const combo = comboFromEvent(e);
      if (!combo) return; // a lone modifier: keep capturing
      const parts = combo.split('+');
      if (!parts.includes('ctrl') && !parts.includes('alt')) {
        setHint(MODIFIER_HINT);
        return;
      }
      setHint(null);
      setCapturing(null);
      const owner = findComboOwner(combo, overrides, capturing);
      if (!owner) onChange({ ...overrides, [capturing]: combo });
      else setConflict({ actionId: capturing, combo, ownerLabel: owner.label, ownerId: owner.id });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [capturing, overrides, onChange]);

  return (
    <ModalFrame onCancel={props.onClose} className="shortcut-settings">
      <h3>快捷键设置</h3>
      <div className="shortcut-list">
        {SHORTCUT_ACTIONS.map((a) => {
          const combo = eff[a.id] ?? '';
          const hasOverride = Object.prototype.hasOwnProperty.call(overrides, a.id);
          return (
            <div className="shortcut-row" key={a.id} data-action={a.id}>
              <span className="shortcut-name">{a.label}</span>
              <span className="kbd">{capturing === a.id ? '请按键…' : formatCombo(combo)}</span>
              <button
                type="button"
                onClick={() => {
                  setConflict(null);
                  setCapturing(a.id);
                }}
              >
                修改
              </button>
              <button type="button" disabled={!combo} onClick={() => onChange({ ...overrides, [a.id]: '' })}>
                解绑
              </button>
              <button
                type="button"
                disabled={!hasOverride}
                onClick={() => {
                  const next = { ...overrides };
                  delete next[a.id];
                  onChange(next);
                }}
              >
                默认
              </button>
            </div>
          );
        })}
      </div>
      {hint && <p className="modal-note shortcut-hint">{hint}</p>}
      {conflict && (
        <div className="conflict-note">
          <span>
            <b>{formatCombo(conflict.combo)}</b> 已被「{conflict.ownerLabel}」占用。
          </span>
          <button
            type="button"
            onClick={() => {
              onChange({ ...overrides, [conflict.actionId]: conflict.combo, [conflict.ownerId]: '' });
              setConflict(null);
            }}
          >
            覆盖并解绑对方
          </button>
          <button type="button" onClick={() => setConflict(null)}>
            取消
          </button>
        </div>
      )}
      <h4 className="shortcut-subtitle">编辑器内置（不可改绑）</h4>
      <table className="shortcuts-table">
        <tbody>
          {FIXED_EDITOR_KEYS.map((r) => (
            <tr key={r.action}>
              <td>{r.action}</td>
              <td>
                <span className="kbd">{r.keys}</span>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="modal-note shortcut-note">{shortcutNote(persisted)}</p>
      <div className="modal-actions">
        <button type="button" className="primary" onClick={props.onClose}>
          关闭
        </button>
      </div>
    </ModalFrame>
  );
}
