// @vitest-environment jsdom
import { act, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EncodingDialog, SaveChangesDialog } from '../editor/documentsDialogs';
import { createTab } from '../editor/tabs';
import { AboutDialog, ConfirmDialog, ErrorDialog, InfoDialog, PromptDialog, QuitDialog } from '../dialogs/generic';
import { MODIFIER_HINT, ShortcutSettingsDialog } from './ShortcutSettingsDialog';
import { installPersistence, type PersistencePort } from '../common/persistencePort';
import type { ShortcutOverrides } from './shortcuts';
import { byText, cleanup, fire, render } from '../testing/testRender';

afterEach(cleanup);

describe('backdrops', () => {
  const gbk = createTab({ path: '/d/g.md', content: '', encoding: 'GBK' });
  it.each([
    ['about', (c: () => void) => <AboutDialog onClose={c} />, true],
    ['info', (c: () => void) => <InfoDialog title="文件关联" message="m" onClose={c} />, true],
    ['error', (c: () => void) => <ErrorDialog message="m" onClose={c} />, true],
    ['save changes', (c: () => void) => <SaveChangesDialog titles={['a']} onSave={vi.fn()} onDiscard={vi.fn()} onCancel={c} />, true],
    ['encoding', (c: () => void) => (
      <EncodingDialog pending={{ target: gbk, path: '/d/g.md', snapshot: '', convert: true, lossy: false }} onConfirm={vi.fn()} onCancel={c} />
    ), true],
    ['quit', (c: () => void) => <QuitDialog titles={['a']} onSaveAndQuit={vi.fn()} onDiscardAndQuit={vi.fn()} onCancel={c} />, false],
    ['prompt', (c: () => void) => <PromptDialog title="t" label="l" initial="x" onSubmit={vi.fn()} onCancel={c} />, false],
    ['confirm', (c: () => void) => <ConfirmDialog title="t" message="m" confirmLabel="删除" onConfirm={vi.fn()} onCancel={c} />, false],
  ])('%s dialog: a backdrop click cancels = %s; a click inside never does', (_n, make, closes) => {
    const cancel = vi.fn();
    const r = render(make(cancel));
    fire(r.container.querySelector('.modal h3')!, 'click');
    expect(cancel).not.toHaveBeenCalled();
    fire(r.container.querySelector('.modal-backdrop')!, 'click');
    expect(cancel).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});

describe('texts', () => {
  it('the quit, save-changes and encoding questions name their documents', () => {
    const r = render(<QuitDialog titles={['a', 'b']} onSaveAndQuit={vi.fn()} onDiscardAndQuit={vi.fn()} onCancel={vi.fn()} />);
    expect(r.container.querySelector('p')?.textContent).toBe(
      '以下文档有未保存的修改：a、b。未命名草稿已自动留存，下次启动可恢复。',
    );
    const s = render(<SaveChangesDialog titles={['a.md', 'c.md']} onSave={vi.fn()} onDiscard={vi.fn()} onCancel={vi.fn()} />);
    expect(s.container.querySelector('h3')?.textContent).toBe('保存修改？');
    expect(s.container.querySelector('p')?.textContent).toBe('「a.md、c.md」有未保存的修改，关闭前是否保存？');
    const tab = createTab({ path: 'C:\\d\\g.md', content: '', encoding: 'GBK' });
    const e = render(
      <EncodingDialog pending={{ target: tab, path: 'C:\\d\\g.md', snapshot: '', convert: true, lossy: true }} onConfirm={vi.fn()} onCancel={vi.fn()} />,
    );
    expect(e.container.querySelector('h3')?.textContent).toBe('文档编码将转为 UTF-8');
    expect(e.container.textContent).toContain('「g.md」原是 GBK 编码。本编辑器统一以 UTF-8 保存');
    expect(e.container.textContent).toContain('无法按 GBK 解码的字节');
    expect(byText(e.container, 'button', '转为 UTF-8 保存').className).toBe('primary');
  });
});

describe('PromptDialog', () => {
  it('selects the initial text, refuses blank input and submits the trimmed text', () => {
    const submit = vi.fn();
    const cancel = vi.fn();
    const r = render(<PromptDialog title="新建文档" label="文件名" initial="未命名.md" onSubmit={submit} onCancel={cancel} />);
    const input = r.container.querySelector('input')!;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, '未命名.md'.length]);
    const type = (v: string) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, v);
      fire(input, 'input');
    };
    type('   ');
    expect(byText(r.container, 'button', '确定')).toHaveProperty('disabled', true);
    fire(input, 'keydown', { key: 'Enter' });
    expect(submit).not.toHaveBeenCalled();
    type('  笔记.md ');
    fire(input, 'keydown', { key: 'Enter' });
    expect(submit).toHaveBeenCalledWith('笔记.md');
    fire(input, 'keydown', { key: 'Escape' });
    expect(cancel).toHaveBeenCalledOnce();
  });
});

describe('ShortcutSettingsDialog', () => {
  function Harness({ initial, onStore }: { initial: ShortcutOverrides; onStore: (o: ShortcutOverrides) => void }) {
    const [o, setO] = useState(initial);
    return <ShortcutSettingsDialog overrides={o} onChange={(n) => (setO(n), onStore(n))} onClose={vi.fn()} />;
  }
  const setup = (initial: ShortcutOverrides = {}) => {
    const stored: ShortcutOverrides[] = [];
    const r = render(<Harness initial={initial} onStore={(o) => stored.push(o)} />);
    const row = (id: string) => r.container.querySelector<HTMLElement>(`[data-action="${id}"]`)!;
    const key = (k: Record<string, unknown>) => fire(window, 'keydown', k);
    return { r, row, key, stored };
  };

  it('a clash is settled only by 覆盖并解绑对方; 默认 then gives both the same key', () => {
    const { r, row, key, stored } = setup();
    fire(byText(row('open'), 'button', '修改'), 'click');
    expect(row('open').querySelector('.kbd')?.textContent).toBe('请按键…');
    key({ key: 'n', ctrlKey: true });
    expect(r.container.querySelector('.conflict-note')?.textContent).toContain('Ctrl+N 已被「新建文档」占用。');
    expect(stored).toEqual([]);
    fire(byText(r.container, '.conflict-note button', '覆盖并解绑对方'), 'click');
    expect(stored).toEqual([{ open: 'ctrl+n', new: '' }]);
    expect(row('new').querySelector('.kbd')?.textContent).toBe('（未绑定）');
    expect(byText(row('new'), 'button', '解绑')).toHaveProperty('disabled', true);
    fire(byText(row('new'), 'button', '默认'), 'click');
    expect(stored.at(-1)).toEqual({ open: 'ctrl+n' });
    expect(row('new').querySelector('.kbd')?.textContent).toBe('Ctrl+N');
  });

  it('a key without Ctrl or Alt shows the hint and keeps capturing; Escape ends without change', () => {
    const { r, row, key, stored } = setup();
    fire(byText(row('save'), 'button', '修改'), 'click');
    key({ key: 'A', shiftKey: true });
    expect(r.container.textContent).toContain(MODIFIER_HINT);
    expect(row('save').querySelector('.kbd')?.textContent).toBe('请按键…');
    key({ key: 'Shift', shiftKey: true });
    key({ key: 'Escape' });
    expect(row('save').querySelector('.kbd')?.textContent).toBe('Ctrl+S');
    expect(stored).toEqual([]);
  });

  it('capturing the current combination stores it, which enables 默认', () => {
    const { row, key, stored } = setup();
    expect(byText(row('save'), 'button', '默认')).toHaveProperty('disabled', true);
    fire(byText(row('save'), 'button', '修改'), 'click');
    key({ key: 's', ctrlKey: true });
    expect(stored).toEqual([{ save: 'ctrl+s' }]);
    expect(byText(row('save'), 'button', '默认')).toHaveProperty('disabled', false);
  });

  it.each([
    ['preferences stored (given)', { persisted: true }, null, true],
    ['preferences not stored (given)', { persisted: false }, null, false],
    ['no storage installed', {}, null, false],
    ['storage installed', {}, {} as PersistencePort, true],
  ])('the note promises that changes are kept only when they are: %s', (_name, props, port, kept) => {
    installPersistence(port);
    try {
      const r = render(<ShortcutSettingsDialog overrides={{}} onChange={vi.fn()} onClose={vi.fn()} {...props} />);
      const note = r.container.querySelector('.shortcut-note')!.textContent!;
      expect(note.startsWith('Ctrl+0 取「段落」，恢复默认缩放走视图菜单。')).toBe(true);
      expect(note.includes('随偏好保存')).toBe(kept);
      expect(note.endsWith(kept ? '设置即时生效并随偏好保存。' : '设置即时生效，仅在本次运行期间有效。')).toBe(true);
    } finally {
      installPersistence(null);
    }
  });
});

describe('notices', () => {
  it('the same text shown twice within 6 s goes 6 s after the first showing; a newer text replaces it', async () => {
    vi.useFakeTimers();
    const { useNotice } = await import('./notice');
    let show: (t: string) => void = () => undefined;
    function Probe() {
      const [notice, s] = useNotice();
      show = s;
      return <div className="app-notice">{notice}</div>;
    }
    const r = render(<Probe />);
    const text = () => r.container.querySelector('.app-notice')!.textContent;
    act(() => show('已保存'));
    act(() => vi.advanceTimersByTime(4000));
    act(() => show('已保存'));
    act(() => vi.advanceTimersByTime(2000));
    expect(text()).toBe('');
    act(() => show('一'));
    act(() => vi.advanceTimersByTime(3000));
    act(() => show('二'));
    act(() => vi.advanceTimersByTime(3000));
    expect(text()).toBe('二');
    act(() => vi.advanceTimersByTime(3000));
    expect(text()).toBe('');
    vi.useRealTimers();
  });
});
