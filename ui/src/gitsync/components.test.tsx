// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { byText, cleanup, fire, render } from '../testing/testRender';
import { GitSyncPanel, type GitPanelModel } from './GitSyncPanel';
import { GIT_DIALOG_NOTE, GitSyncSettingsDialog } from './GitSyncSettingsDialog';

afterEach(cleanup);

const model = (o: Partial<GitPanelModel> = {}): GitPanelModel => ({
  isRepo: true, label: 'main · 已同步', syncing: false, lastMessage: null, lastIsError: false, onSyncNow: vi.fn(), onOpenSettings: vi.fn(), ...o,
});

describe('GitSyncPanel', () => {
  it.each([
    [model(), ['立即同步', 'Git 同步设置'], false, null],
    [model({ syncing: true, label: '正在同步…' }), ['立即同步', 'Git 同步设置'], true, null],
    [model({ isRepo: false, label: '未启用 Git 同步' }), ['Git 同步设置'], false, null],
    [model({ lastMessage: '推送失败：x', lastIsError: true }), ['立即同步', 'Git 同步设置'], false, 'gitsync-msg error'],
    [model({ lastMessage: '已同步' }), ['立即同步', 'Git 同步设置'], false, 'gitsync-msg'],
  ])('%#', (m, buttons, syncDisabled, msgClass) => {
    const r = render(<GitSyncPanel model={m} />);
    expect(r.container.querySelector('.gitsync-status')?.textContent).toBe(m.label);
    const btns = [...r.container.querySelectorAll<HTMLButtonElement>('.gitsync-btn')];
    expect(btns.map((b) => b.getAttribute('aria-label'))).toEqual(buttons);
    if (m.isRepo) {
      expect(btns[0].disabled).toBe(syncDisabled);
      expect(btns[0].querySelector('svg')?.getAttribute('class') === 'ws-spin').toBe(syncDisabled);
    }
    expect(r.container.querySelector('.gitsync-msg')?.className ?? null).toBe(msgClass);
    fire(btns[btns.length - 1], 'click');
    expect(m.onOpenSettings).toHaveBeenCalledTimes(1);
  });
});

describe('GitSyncSettingsDialog', () => {
  const base = { branch: 'main', initialRemoteUrl: 'https://example.com/r.git', initialIntervalMin: 15, busy: false, error: null };
  it('offers exactly the five intervals and saves trimmed values; a blank branch is main', () => {
    const onSave = vi.fn();
    const r = render(<GitSyncSettingsDialog {...base} isRepo={false} onSave={onSave} onClose={vi.fn()} />);
    expect(r.container.querySelector('.modal-note')?.textContent).toBe(GIT_DIALOG_NOTE);
    // The interval is the window's drop-down control.
    const interval = r.container.querySelector<HTMLButtonElement>('.dropdown-button[aria-label="定时同步间隔"]')!;
    expect(interval.textContent).toBe('每 15 分钟');
    fire(interval, 'click');
    const options = [...r.container.querySelectorAll<HTMLButtonElement>('.dropdown-menu [role=option]')];
    expect(options.map((o) => [o.textContent, o.getAttribute('aria-selected')])).toEqual([
      ['关闭（只手动同步）', 'false'], ['每 5 分钟', 'false'], ['每 15 分钟', 'true'], ['每 30 分钟', 'false'], ['每小时', 'false'],
    ]);
    fire(options[3], 'click');
    expect(interval.textContent).toBe('每 30 分钟');
    const branch = r.container.querySelector<HTMLInputElement>('input[name=branch]')!;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(branch, '  ');
    fire(branch, 'input');
    fire(byText(r.container, 'button', '初始化并启用'), 'click');
    expect(onSave).toHaveBeenCalledWith('https://example.com/r.git', 'main', 30);
  });

  it.each([
    [true, false, '保存设置', true],
    [false, false, '初始化并启用', true],
    [true, true, '处理中…', false],
  ])('repo=%s busy=%s: %s; Escape and backdrop close = %s', (isRepo, busy, label, closes) => {
    const onClose = vi.fn();
    const r = render(<GitSyncSettingsDialog {...base} isRepo={isRepo} busy={busy} error="远程仓库地址不合法" onSave={vi.fn()} onClose={onClose} />);
    expect(byText(r.container, 'button', label)).toBeTruthy();
    expect(r.container.querySelector('.modal-error')?.textContent).toBe('远程仓库地址不合法');
    expect(r.container.querySelector('input[name=branch]') === null).toBe(isRepo);
    fire(r.container.querySelector('input[name=remoteUrl]')!, 'keydown', { key: 'Escape' });
    fire(r.container.querySelector('.modal-backdrop')!, 'click');
    expect(onClose).toHaveBeenCalledTimes(closes ? 2 : 0);
  });

  it('an Escape in the open interval list closes the list only; the next one closes the dialog', () => {
    const onClose = vi.fn();
    const r = render(<GitSyncSettingsDialog {...base} isRepo onSave={vi.fn()} onClose={onClose} />);
    fire(r.container.querySelector('.dropdown-button')!, 'click');
    const option = r.container.querySelector<HTMLButtonElement>('.dropdown-menu [aria-selected=true]')!;
    expect(document.activeElement).toBe(option);
    fire(option, 'keydown', { key: 'Escape' });
    expect(r.container.querySelector('.dropdown-menu')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fire(r.container.querySelector('input[name=remoteUrl]')!, 'keydown', { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a repository shows its branch, or （无）', () => {
    const r = render(<GitSyncSettingsDialog {...base} isRepo branch={null} onSave={vi.fn()} onClose={vi.fn()} />);
    expect(r.container.querySelectorAll('.modal-note')[1].textContent).toBe('当前分支：（无）。分支切换请用 Git 工具完成，这里只管同步。');
  });
});
