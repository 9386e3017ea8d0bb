// @vitest-environment jsdom
import { act, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { byText, cleanup, fire, render } from '../testing/testRender';
import { appMenus, type MenuActions, type MenuState } from '../shell/menus';
import { DEFAULT_UI_PREFERENCES, type UiPreferences } from '../common/preferences';
import { appearanceActions } from './appearanceActions';
import { AppearanceDialog, FOLLOW_GLOBAL_LABEL, type AppearanceDialogProps } from './AppearanceDialog';
import { applyCustomCss, applyDocumentTheme, CUSTOM_CSS_ID } from './applyTheme';
import { clampAutosaveSeconds } from './autosaveInterval';
import { DOCUMENT_THEMES, effectiveThemeId, themeById } from './themes';
import { useAppearance } from './useAppearance';

afterEach(() => {
  cleanup();
  document.getElementById(CUSTOM_CSS_ID)?.remove();
  document.documentElement.removeAttribute('data-doc-theme');
  document.documentElement.removeAttribute('data-theme');
});

/** Types into a controlled field as the browser does: sets the value, then fires input. */
function typeValue(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('themes', () => {
  it('lists the seven themes in menu order and falls back to the first for an unknown id', () => {
    expect(DOCUMENT_THEMES.map((t) => t.id)).toEqual(['default', 'crisp', 'warm', 'simple-blue', 'dark-eye', 'focus', 'paper']);
    expect(themeById('paper').name).toBe('经典纸张');
    expect(themeById('no-such').id).toBe('default');
    const overrides = new Map([['t1', 'dark-eye']]);
    expect(effectiveThemeId(overrides, 't1', 'paper')).toBe('dark-eye');
    expect(effectiveThemeId(overrides, 't2', 'paper')).toBe('paper');
    expect(effectiveThemeId(overrides, null, 'paper')).toBe('paper');
  });

  it.each([
    ['default', 'light'],
    ['dark-eye', 'dark'],
    ['paper', 'light'],
    ['focus', 'light'],
    ['no-such', 'light'],
  ])('puts %s on the page root as it is, with paper tone %s', (id, tone) => {
    applyDocumentTheme(id);
    expect(document.documentElement.getAttribute('data-doc-theme')).toBe(id);
    expect(document.documentElement.getAttribute('data-theme')).toBe(tone);
  });

  it('keeps one custom style element at the end of the head and sets its text, never markup', () => {
    document.head.appendChild(document.createElement('style')).id = 'page-own';
    const first = applyCustomCss('.milkdown h1 { color: red; }');
    const css = '</style><script>window.__hit = 1</script>';
    const second = applyCustomCss(css);
    expect(second).toBe(first);
    expect(document.querySelectorAll(`#${CUSTOM_CSS_ID}`)).toHaveLength(1);
    expect(document.head.lastElementChild).toBe(second);
    expect(second.textContent).toBe(css);
    expect(second.children).toHaveLength(0);
    expect(document.querySelector('script')).toBeNull();
    document.getElementById('page-own')!.remove();
  });

  it('stays last when style sheets of code loaded later are added to the head', async () => {
    const el = applyCustomCss('.milkdown h1 { color: red; }');
    const late = document.createElement('link');
    late.rel = 'stylesheet';
    document.head.appendChild(late);
    await new Promise((r) => setTimeout(r, 0));
    expect(document.head.lastElementChild).toBe(el);
    expect(document.querySelectorAll(`#${CUSTOM_CSS_ID}`)).toHaveLength(1);
    late.remove();
  });
});

describe('autosave interval', () => {
  it.each([
    ['5', 10],
    ['', 30],
    ['  ', 30],
    ['abc', 30],
    ['1000', 600],
    ['15', 15],
    ['600', 600],
    ['10', 10],
  ])('%j is stored as %d', (text, stored) => {
    expect(clampAutosaveSeconds(text)).toBe(stored);
  });
});

function dialogProps(over: Partial<AppearanceDialogProps> = {}): AppearanceDialogProps {
  return {
    docTheme: 'paper',
    override: null,
    customCss: '',
    autosave: true,
    autosaveSeconds: 30,
    hasTab: true,
    onDocTheme: vi.fn(),
    onOverride: vi.fn(),
    onCustomCss: vi.fn(),
    onAutosave: vi.fn(),
    onClose: vi.fn(),
    ...over,
  };
}

/** The dialog over real state, as the controller wires it. */
function LiveDialog({ onSeconds }: { onSeconds: (n: number) => void }) {
  const [seconds, setSeconds] = useState(30);
  return (
    <AppearanceDialog
      {...dialogProps({ autosaveSeconds: seconds })}
      onAutosave={(c) => {
        if (c.autosaveSeconds !== undefined) {
          setSeconds(c.autosaveSeconds);
          onSeconds(c.autosaveSeconds);
        }
      }}
    />
  );
}

describe('AppearanceDialog', () => {
  it.each([
    ['5', 'blur', 10],
    ['', 'blur', 30],
    ['1000', 'Enter', 600],
  ])('the interval %j is stored clamped on %s', (text, how, stored) => {
    const onSeconds = vi.fn();
    const r = render(<LiveDialog onSeconds={onSeconds} />);
    const field = r.container.querySelector<HTMLInputElement>('.autosave-seconds')!;
    typeValue(field, text);
    expect(onSeconds).not.toHaveBeenCalled();
    expect(field.value).toBe(text);
    if (how === 'blur') fire(field, 'focusout');
    else fire(field, 'keydown', { key: 'Enter' });
    expect(onSeconds).toHaveBeenCalledWith(stored);
    expect(field.value).toBe(String(stored));
  });

  it('lets 15 be typed one digit at a time, and stores what was typed when the dialog closes', () => {
    const onSeconds = vi.fn();
    const r = render(<LiveDialog onSeconds={onSeconds} />);
    const field = r.container.querySelector<HTMLInputElement>('.autosave-seconds')!;
    typeValue(field, '');
    typeValue(field, '1');
    typeValue(field, '15');
    fire(field, 'focusout');
    expect(onSeconds.mock.calls).toEqual([[15]]);
    typeValue(field, '45');
    r.unmount();
    expect(onSeconds.mock.calls).toEqual([[15], [45]]);
  });

  it('marks the global theme, not the override, and reports a chosen card', () => {
    const p = dialogProps({ docTheme: 'paper', override: 'dark-eye' });
    const r = render(<AppearanceDialog {...p} />);
    const active = [...r.container.querySelectorAll('.theme-card.active')].map((c) => c.getAttribute('data-theme-id'));
    expect(active).toEqual(['paper']);
    expect([...r.container.querySelectorAll('.theme-card strong')].map((e) => e.textContent)).toEqual(
      DOCUMENT_THEMES.map((t) => t.name),
    );
    fire(r.container.querySelector('[data-theme-id="crisp"]')!, 'click');
    expect(p.onDocTheme).toHaveBeenCalledWith('crisp');
    expect(r.container.querySelector('.dropdown-button')!.textContent).toContain('深色护眼');
  });

  it('sets and removes the per-tab theme through its drop-down', () => {
    const p = dialogProps();
    const r = render(<AppearanceDialog {...p} />);
    const button = r.container.querySelector<HTMLButtonElement>('.dropdown-button')!;
    expect(button.textContent).toContain(FOLLOW_GLOBAL_LABEL);
    fire(button, 'click');
    fire(byText(document.querySelector('.dropdown-menu')!, 'button', '深色护眼'), 'click');
    expect(p.onOverride).toHaveBeenLastCalledWith('dark-eye');
    r.rerender(<AppearanceDialog {...p} override="dark-eye" />);
    fire(button, 'click');
    fire(byText(document.querySelector('.dropdown-menu')!, 'button', FOLLOW_GLOBAL_LABEL), 'click');
    expect(p.onOverride).toHaveBeenLastCalledWith(null);
  });

  it('without a tab the drop-down is disabled and its label says so', () => {
    const r = render(<AppearanceDialog {...dialogProps({ hasTab: false })} />);
    expect(r.container.querySelector<HTMLButtonElement>('.dropdown-button')!.disabled).toBe(true);
    expect(r.container.querySelector('.appearance-field .modal-field-label')!.textContent).toBe('当前文档临时主题（未打开文档）');
  });

  it('reports the whole CSS text and the autosave switch; closes on Escape, the backdrop and 完成', () => {
    const p = dialogProps({ customCss: '.milkdown h1 {' });
    const r = render(<AppearanceDialog {...p} />);
    const css = r.container.querySelector<HTMLTextAreaElement>('textarea.css-input')!;
    expect(css.getAttribute('spellcheck')).toBe('false');
    expect(css.rows).toBe(6);
    typeValue(css, '.milkdown h1 { color: red; }');
    expect(p.onCustomCss).toHaveBeenCalledWith('.milkdown h1 { color: red; }');
    fire(r.container.querySelector('input[type=checkbox]')!, 'click');
    expect(p.onAutosave).toHaveBeenCalledWith({ autosave: false });
    fire(r.container.querySelector('.modal h3')!, 'click');
    expect(p.onClose).not.toHaveBeenCalled();
    fire(css, 'keydown', { key: 'Escape' });
    fire(r.container.querySelector('.modal-backdrop')!, 'click');
    fire(byText(r.container, 'button', '完成'), 'click');
    expect(p.onClose).toHaveBeenCalledTimes(3);
  });

  it('an Escape in the open theme list closes the list, not the dialog', () => {
    const p = dialogProps();
    const r = render(<AppearanceDialog {...p} />);
    fire(r.container.querySelector('.dropdown-button')!, 'click');
    fire(r.container.querySelector('.dropdown-menu [role=option]')!, 'keydown', { key: 'Escape' });
    expect(r.container.querySelector('.dropdown-menu')).toBeNull();
    expect(p.onClose).not.toHaveBeenCalled();
  });
});

describe('useAppearance', () => {
  function Probe(props: { ids: string[]; active: string | null; docTheme: string; css?: string; api: { current?: ReturnType<typeof useAppearance> } }) {
    props.api.current = useAppearance(props.ids, props.active, props.docTheme, props.css ?? '');
    return null;
  }

  it('switches the window with the active tab and forgets a closed tab override', () => {
    const api: { current?: ReturnType<typeof useAppearance> } = {};
    const root = document.documentElement;
    const r = render(<Probe ids={['a', 'b']} active="a" docTheme="paper" api={api} />);
    expect(root.getAttribute('data-doc-theme')).toBe('paper');
    act(() => api.current!.setActiveOverride('dark-eye'));
    expect(root.getAttribute('data-doc-theme')).toBe('dark-eye');
    expect(root.getAttribute('data-theme')).toBe('dark');
    r.rerender(<Probe ids={['a', 'b']} active="b" docTheme="paper" api={api} />);
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(api.current!.activeOverride).toBeNull();
    r.rerender(<Probe ids={['b']} active="b" docTheme="paper" api={api} />);
    // Tab "a" was closed; a new tab that happens to reuse its id starts plain.
    r.rerender(<Probe ids={['a', 'b']} active="a" docTheme="paper" api={api} />);
    expect(api.current!.activeOverride).toBeNull();
    expect(root.getAttribute('data-doc-theme')).toBe('paper');
  });

  it('sets nothing without an active tab and applies the custom CSS', () => {
    const api: { current?: ReturnType<typeof useAppearance> } = {};
    const r = render(<Probe ids={[]} active={null} docTheme="crisp" css="a{}" api={api} />);
    act(() => api.current!.setActiveOverride('dark-eye'));
    expect(document.documentElement.getAttribute('data-doc-theme')).toBe('crisp');
    expect(document.getElementById(CUSTOM_CSS_ID)!.textContent).toBe('a{}');
    r.rerender(<Probe ids={[]} active={null} docTheme="crisp" css="b{}" api={api} />);
    expect(document.getElementById(CUSTOM_CSS_ID)!.textContent).toBe('b{}');
  });
});

describe('theme menu and view switches', () => {
  const state: MenuState = {
    hasTab: true, activeHasPath: false, sourceMode: false, desktop: true, recentPaths: [],
    sidebar: true, sidebarMode: 'outline', autosave: true, autosaveSeconds: 30,
    focusMode: true, typewriter: false, docTheme: 'paper', themes: DOCUMENT_THEMES,
  };

  function wired() {
    let prefs: UiPreferences = DEFAULT_UI_PREFERENCES;
    const openDialog = vi.fn();
    const a = appearanceActions((u) => (prefs = u(prefs)), openDialog);
    return { a: a as unknown as MenuActions, prefs: () => prefs, openDialog };
  }

  it('lists the themes in order with the global one marked, and every entry works', () => {
    const w = wired();
    const items = appMenus(state, w.a).find((m) => m.label === '主题')!.items;
    const labels = items.filter((i) => !i.divider).map((i) => [i.label, !!i.checked, !!i.disabled]);
    expect(labels).toEqual([
      ...DOCUMENT_THEMES.map((t) => [t.name, t.id === 'paper', false]),
      ['外观与自定义 CSS…', false, false],
    ]);
    items.find((i) => i.label === 'Warm')!.onClick!();
    expect(w.prefs().docTheme).toBe('warm');
    items.find((i) => i.label === '外观与自定义 CSS…')!.onClick!();
    expect(w.openDialog).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['专注模式', 'focusMode'],
    ['打字机模式', 'typewriter'],
  ] as const)('the view switch %s flips %s, and is off in source mode', (label, key) => {
    const w = wired();
    const find = (over: Partial<MenuState>) => appMenus({ ...state, ...over }, w.a).find((m) => m.label === '视图')!.items.find((i) => i.label === label)!;
    const before = w.prefs()[key];
    find({}).onClick!();
    expect(w.prefs()[key]).toBe(!before);
    expect(find({ sourceMode: true }).disabled).toBe(true);
    expect(find({ focusMode: true, typewriter: true }).checked).toBe(true);
  });
});
