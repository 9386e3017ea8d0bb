// The rebindable keyboard shortcuts: the registry with default combinations,
// the text form of a key combination, the lookup with the user's overrides,
// and the page-wide key handler that runs the actions.
import { isComposingEvent } from '../editor/plugins/isComposingEvent';

export type ShortcutActionId =
  | 'new' | 'open' | 'save' | 'saveAs' | 'closeTab' | 'find' | 'replace' | 'sidebar'
  | 'link' | 'image' | 'table' | 'blockquote' | 'codeBlock' | 'paragraph'
  | 'heading1' | 'heading2' | 'heading3' | 'heading4' | 'heading5' | 'heading6'
  | 'print' | 'zoomIn' | 'zoomOut';

export interface ShortcutAction {
  id: ShortcutActionId;
  label: string;
  defaultCombo: string;
}

const HEADING_DIGITS = '一二三四五六';

export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  { id: 'new', label: '新建文档', defaultCombo: 'ctrl+n' },
  { id: 'open', label: '打开文件', defaultCombo: 'ctrl+o' },
  { id: 'save', label: '保存', defaultCombo: 'ctrl+s' },
  { id: 'saveAs', label: '另存为', defaultCombo: 'ctrl+shift+s' },
  { id: 'closeTab', label: '关闭标签页', defaultCombo: 'ctrl+w' },
  { id: 'find', label: '查找', defaultCombo: 'ctrl+f' },
  { id: 'replace', label: '替换', defaultCombo: 'ctrl+h' },
  { id: 'sidebar', label: '显示/隐藏侧边栏', defaultCombo: 'ctrl+shift+l' },
  { id: 'link', label: '插入链接', defaultCombo: 'ctrl+k' },
  { id: 'image', label: '插入图片', defaultCombo: 'ctrl+shift+i' },
  { id: 'table', label: '插入表格', defaultCombo: 'ctrl+t' },
  { id: 'blockquote', label: '引用', defaultCombo: 'ctrl+shift+q' },
  { id: 'codeBlock', label: '代码块', defaultCombo: 'ctrl+shift+k' },
  { id: 'paragraph', label: '段落', defaultCombo: 'ctrl+0' },
  ...[1, 2, 3, 4, 5, 6].map((n) => ({
    id: `heading${n}` as ShortcutActionId,
    label: `${HEADING_DIGITS[n - 1]}级标题`,
    defaultCombo: `ctrl+${n}`,
  })),
  { id: 'print', label: '打印 / 导出 PDF', defaultCombo: 'ctrl+p' },
  { id: 'zoomIn', label: '放大', defaultCombo: 'ctrl+=' },
  { id: 'zoomOut', label: '缩小', defaultCombo: 'ctrl+-' },
];

export const FIXED_EDITOR_KEYS: readonly { action: string; keys: string }[] = [
  { action: '加粗', keys: 'Ctrl+B' },
  { action: '斜体', keys: 'Ctrl+I' },
  { action: '撤销 / 重做', keys: 'Ctrl+Z / Ctrl+Y' },
  { action: '表格内跳转单元格', keys: 'Tab / Shift+Tab' },
  { action: '代码块缩进', keys: 'Tab / Shift+Tab' },
  { action: '源码模式切换', keys: '菜单/工具栏按钮' },
];

/** User overrides: action id → combo ("" = unbound). */
export type ShortcutOverrides = Record<string, string>;

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Alt', 'Shift']);

/** The combination text of a key event, or null for a lone modifier key. */
export function comboFromEvent(e: KeyLike): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  let key = e.key.toLowerCase();
  let shift = e.shiftKey;
  if (key === ' ') key = 'space';
  if (key === '+') {
    key = '=';
    shift = false;
  }
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push('ctrl');
  if (e.altKey) parts.push('alt');
  if (shift) parts.push('shift');
  parts.push(key);
  return parts.join('+');
}

function isKnownId(id: string): id is ShortcutActionId {
  return SHORTCUT_ACTIONS.some((a) => a.id === id);
}

function hasOverride(overrides: ShortcutOverrides, id: string): boolean {
  return Object.prototype.hasOwnProperty.call(overrides, id) && typeof overrides[id] === 'string';
}

/** Action id → effective combo; unbound actions are left out. */
export function effectiveShortcuts(overrides: ShortcutOverrides): Partial<Record<ShortcutActionId, string>> {
  const out: Partial<Record<ShortcutActionId, string>> = {};
  for (const a of SHORTCUT_ACTIONS) {
    const combo = hasOverride(overrides, a.id) ? overrides[a.id] : a.defaultCombo;
    if (combo) out[a.id] = combo;
  }
  return out;
}

/** Combo → action id. Overridden actions are entered after the default ones,
 *  so an overridden action wins a shared combo; among equals the later wins. */
export function shortcutLookup(overrides: ShortcutOverrides): Map<string, ShortcutActionId> {
  const eff = effectiveShortcuts(overrides);
  const map = new Map<string, ShortcutActionId>();
  const known = Object.keys(overrides).filter(isKnownId);
  for (const pass of [false, true]) {
    for (const a of SHORTCUT_ACTIONS) {
      if (known.includes(a.id) !== pass) continue;
      const combo = eff[a.id];
      if (combo) map.set(combo, a.id);
    }
  }
  return map;
}

export function formatCombo(combo: string): string {
  if (!combo) return '（未绑定）';
  const names: Record<string, string> = { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', space: 'Space' };
  return combo
    .split('+')
    .map((p) => names[p] ?? ([...p].length === 1 ? p.toUpperCase() : p))
    .join('+');
}

/** The first other action whose effective combo is the given one. */
export function findComboOwner(
  combo: string,
  overrides: ShortcutOverrides,
  actionId: string,
): ShortcutAction | undefined {
  const eff = effectiveShortcuts(overrides);
  return SHORTCUT_ACTIONS.find((a) => a.id !== actionId && eff[a.id] === combo);
}

type Condition = 'always' | 'notInField' | 'activeTab';

const CONDITIONS: Record<ShortcutActionId, Condition> = {
  new: 'notInField',
  open: 'notInField',
  save: 'activeTab',
  saveAs: 'activeTab',
  closeTab: 'activeTab',
  sidebar: 'always',
  find: 'activeTab',
  replace: 'activeTab',
  link: 'notInField',
  print: 'always',
  table: 'notInField',
  image: 'always',
  blockquote: 'always',
  codeBlock: 'always',
  paragraph: 'notInField',
  heading1: 'notInField',
  heading2: 'notInField',
  heading3: 'notInField',
  heading4: 'notInField',
  heading5: 'notInField',
  heading6: 'notInField',
  zoomIn: 'always',
  zoomOut: 'always',
};

export interface GlobalKeyContext {
  modalOpen: boolean;
  findOpen: boolean;
  closeFind?: () => void;
  hasActiveTab: boolean;
  overrides: ShortcutOverrides;
  /** The actions the window offers; an action that is absent (its feature
   *  is not available) leaves its key to the browser. */
  actions: Partial<Record<ShortcutActionId, () => void>>;
}

export interface KeyEventLike extends KeyLike {
  isComposing?: boolean;
  keyCode?: number;
  target: EventTarget | null;
  preventDefault(): void;
}

function inField(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const el = target as HTMLElement;
  if (el.tagName === 'TEXTAREA') return true;
  if (el.tagName !== 'INPUT') return false;
  const type = ((el as HTMLInputElement).type || 'text').toLowerCase();
  return !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'image', 'range', 'color'].includes(type);
}

/** The page-wide key handler. Returns the action that ran, if any. */
export function handleGlobalKey(e: KeyEventLike, ctx: GlobalKeyContext): ShortcutActionId | 'closeFind' | null {
  if (isComposingEvent(e) || ctx.modalOpen) return null;
  if (e.key === 'Escape' && ctx.findOpen && ctx.closeFind) {
    e.preventDefault();
    ctx.closeFind();
    return 'closeFind';
  }
  if (!e.ctrlKey && !e.metaKey && !e.altKey) return null;
  const combo = comboFromEvent(e);
  if (!combo) return null;
  const id = shortcutLookup(ctx.overrides).get(combo);
  if (!id) return null;
  const run = ctx.actions[id];
  if (!run) return null;
  const cond = CONDITIONS[id];
  if (cond === 'notInField' && inField(e.target)) return null;
  if (cond === 'activeTab' && !ctx.hasActiveTab) return null;
  e.preventDefault();
  run();
  return id;
}

/** The zoom steps of the editing area: 0.1 per step within 0.7 to 1.4,
 *  rounded to two decimals each time. */
export function zoomIn(z: number): number {
  return Math.min(1.4, Math.round((z + 0.1) * 100) / 100);
}
export function zoomOut(z: number): number {
  return Math.max(0.7, Math.round((z - 0.1) * 100) / 100);
}
