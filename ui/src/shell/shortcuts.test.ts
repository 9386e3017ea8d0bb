import { describe, expect, it, vi } from 'vitest';
import {
  SHORTCUT_ACTIONS,
  comboFromEvent,
  findComboOwner,
  formatCombo,
  handleGlobalKey,
  shortcutLookup,
  zoomIn,
  zoomOut,
  type GlobalKeyContext,
  type KeyEventLike,
  type ShortcutActionId,
} from './shortcuts';

// A key-down event as the page sees it for a combination text such as
// "ctrl+shift+s" (Shift turns letters upper-case in the key value).
function keyEvent(combo: string, extra: Partial<KeyEventLike> = {}): KeyEventLike & { prevented: boolean } {
  const parts = combo.split('+');
  let key = parts[parts.length - 1];
  const shift = parts.includes('shift');
  if (shift && key.length === 1 && /[a-z]/.test(key)) key = key.toUpperCase();
  const e = {
    key,
    ctrlKey: parts.includes('ctrl'),
    metaKey: false,
    altKey: parts.includes('alt'),
    shiftKey: shift,
    target: null,
    prevented: false,
    preventDefault() {
      e.prevented = true;
    },
    ...extra,
  };
  return e;
}

function context(over: Partial<GlobalKeyContext> = {}) {
  const ran: ShortcutActionId[] = [];
  const actions = Object.fromEntries(SHORTCUT_ACTIONS.map((a) => [a.id, () => ran.push(a.id)]));
  return { ran, ctx: { modalOpen: false, findOpen: false, hasActiveTab: true, overrides: {}, actions, ...over } };
}

describe('the default shortcuts', () => {
  it.each(SHORTCUT_ACTIONS.map((a) => [a.defaultCombo, a.id]))('%s runs %s', (combo, id) => {
    const { ran, ctx } = context();
    const e = keyEvent(combo);
    expect(handleGlobalKey(e, ctx)).toBe(id);
    expect(ran).toEqual([id]);
    expect(e.prevented).toBe(true);
  });

  it.each(SHORTCUT_ACTIONS.map((a) => [a.defaultCombo]))('%s does nothing while an input method composes', (combo) => {
    const { ran, ctx } = context();
    for (const extra of [{ isComposing: true }, { keyCode: 229 }]) {
      const e = keyEvent(combo, extra);
      expect(handleGlobalKey(e, ctx)).toBeNull();
      expect(e.prevented).toBe(false);
    }
    expect(ran).toEqual([]);
  });

  it('nothing runs while a blocking dialog is open', () => {
    const { ran, ctx } = context({ modalOpen: true });
    expect(handleGlobalKey(keyEvent('ctrl+s'), ctx)).toBeNull();
    expect(ran).toEqual([]);
  });

  it.each([
    ['ctrl+s', 'no active tab', { hasActiveTab: false }, null],
    ['ctrl+n', 'in a text input', { target: 'INPUT' }, null],
    ['ctrl+s', 'in a text input', { target: 'INPUT' }, 'save'],
    ['ctrl+1', 'in a text area', { target: 'TEXTAREA' }, null],
    ['ctrl+shift+q', 'in a text area', { target: 'TEXTAREA' }, 'blockquote'],
    ['ctrl+n', 'on a check box', { target: 'checkbox' }, 'new'],
    ['s', 'without a modifier', {}, null],
  ] as const)('%s %s → %s', (combo, _why, cond: { hasActiveTab?: boolean; target?: string }, expected) => {
    const { ctx } = context(cond.hasActiveTab === false ? { hasActiveTab: false } : {});
    const target =
      cond.target
        ? cond.target === 'checkbox'
          ? { tagName: 'INPUT', type: 'checkbox' }
          : { tagName: cond.target, type: 'text' }
        : null;
    const e = keyEvent(combo, { target: target as unknown as EventTarget });
    expect(handleGlobalKey(e, ctx)).toBe(expected);
    expect(e.prevented).toBe(expected !== null);
  });

  it('leaves the key to the page when the window does not offer the action', () => {
    const { ctx } = context();
    delete ctx.actions.find;
    const e = keyEvent('ctrl+f');
    expect(handleGlobalKey(e, ctx)).toBeNull();
    expect(e.prevented).toBe(false);
  });

  it('Escape closes the find bar first', () => {
    const closeFind = vi.fn();
    const { ctx } = context({ findOpen: true, closeFind });
    const e = keyEvent('Escape');
    expect(handleGlobalKey(e, ctx)).toBe('closeFind');
    expect(closeFind).toHaveBeenCalledOnce();
  });
});

describe('key combinations', () => {
  it.each([
    [{ key: 's', ctrlKey: true }, 'ctrl+s'],
    [{ key: 'S', ctrlKey: true, shiftKey: true }, 'ctrl+shift+s'],
    [{ key: 's', metaKey: true }, 'ctrl+s'],
    [{ key: '+', ctrlKey: true, shiftKey: true }, 'ctrl+='],
    [{ key: '=', ctrlKey: true }, 'ctrl+='],
    [{ key: '!', ctrlKey: true, shiftKey: true }, 'ctrl+shift+!'],
    [{ key: ' ', altKey: true }, 'alt+space'],
    [{ key: 'F5', ctrlKey: true, altKey: true }, 'ctrl+alt+f5'],
    [{ key: 'Control', ctrlKey: true }, null],
    [{ key: 'Shift', shiftKey: true }, null],
  ])('%j → %s', (ev, combo) => {
    expect(comboFromEvent({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...ev })).toBe(combo);
  });

  it.each([
    ['ctrl+shift+s', 'Ctrl+Shift+S'],
    ['alt+space', 'Alt+Space'],
    ['ctrl+arrowup', 'Ctrl+arrowup'],
    ['', '（未绑定）'],
  ])('formats %j as %s', (combo, text) => {
    expect(formatCombo(combo)).toBe(text);
  });

  it('an overridden action wins a shared combination; unknown ids and unbinding are honoured', () => {
    expect(shortcutLookup({ open: 'ctrl+n' }).get('ctrl+n')).toBe('open');
    expect(shortcutLookup({ open: 'ctrl+n', new: '' }).get('ctrl+n')).toBe('open');
    expect(shortcutLookup({ save: '' }).has('ctrl+s')).toBe(false);
    expect(shortcutLookup({ nonsense: 'ctrl+s' }).get('ctrl+s')).toBe('save');
  });

  it('finds the owner of a combination other than the asking action', () => {
    expect(findComboOwner('ctrl+n', {}, 'open')?.label).toBe('新建文档');
    expect(findComboOwner('ctrl+n', {}, 'new')).toBeUndefined();
  });

  it('zoom steps stop at 0.7 and 1.4 and are rounded to two decimals', () => {
    expect(zoomIn(zoomIn(zoomIn(1)))).toBe(1.3);
    expect(zoomIn(1.4)).toBe(1.4);
    expect(zoomOut(0.7)).toBe(0.7);
    expect(zoomOut(zoomOut(1))).toBe(0.8);
  });
});
