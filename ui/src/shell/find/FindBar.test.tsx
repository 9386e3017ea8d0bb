// @vitest-environment jsdom
// The find bar: its counter, its option buttons and its keys.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fire, render } from '../../testing/testRender';
import { FindBar, findCountText, type FindBarProps } from './FindBar';

afterEach(cleanup);

function props(over: Partial<FindBarProps> = {}): FindBarProps {
  return {
    query: 'abc',
    replacement: '',
    showReplace: false,
    opts: { caseSensitive: false, wholeWord: true, regex: false },
    count: 3,
    current: 1,
    error: null,
    onQueryChange: vi.fn(),
    onReplacementChange: vi.fn(),
    onToggleReplace: vi.fn(),
    onOptsChange: vi.fn(),
    onNext: vi.fn(),
    onPrev: vi.fn(),
    onReplace: vi.fn(),
    onReplaceAll: vi.fn(),
    onClose: vi.fn(),
    ...over,
  };
}

describe('FindBar', () => {
  it.each([
    ['empty query', { query: '', count: 0, current: -1 }, ''],
    ['no result', { count: 0, current: -1 }, '无结果'],
    ['position', { count: 3, current: 1 }, '2 / 3'],
    ['error wins', { count: 0, error: '正则表达式无效：x' }, '正则表达式无效：x'],
  ] as const)('counter: %s', (_n, over, want) => {
    expect(findCountText({ ...props(), ...over })).toBe(want);
    const r = render(<FindBar {...props(over)} />);
    expect(r.container.querySelector('.find-count')!.textContent).toBe(want);
  });

  it('focuses the query, runs its keys and flips options', () => {
    const p = props();
    const r = render(<FindBar {...p} />);
    const input = r.container.querySelector<HTMLInputElement>('.find-input')!;
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe('查找');
    for (const [init, cb] of [
      [{ key: 'Enter' }, p.onNext],
      [{ key: 'Enter', shiftKey: true }, p.onPrev],
      [{ key: 'Escape' }, p.onClose],
    ] as const) {
      fire(input, 'keydown', init);
      expect(cb).toHaveBeenCalledTimes(1);
    }
    const toggles = [...r.container.querySelectorAll<HTMLButtonElement>('.find-toggle')];
    expect(
      toggles.map((b) => [b.textContent, b.getAttribute('aria-label'), b.getAttribute('aria-pressed'), b.classList.contains('on')]),
    ).toEqual([
      ['Aa', '区分大小写', 'false', false],
      ['整词', '全词匹配', 'true', true],
      ['.*', '正则表达式', 'false', false],
    ]);
    fire(toggles[2], 'click');
    expect(p.onOptsChange).toHaveBeenCalledWith({ caseSensitive: false, wholeWord: true, regex: true });
    expect(r.container.querySelectorAll('.findbar-row')).toHaveLength(1);
    expect(r.container.querySelector('.find-icon')!.getAttribute('aria-label')).toBe('展开替换');
  });

  it('shows the replace row with its actions', () => {
    const p = props({ showReplace: true });
    const r = render(<FindBar {...p} />);
    const rows = r.container.querySelectorAll('.findbar-row');
    expect(rows).toHaveLength(2);
    expect(r.container.querySelector('.find-icon')!.textContent).toBe('▾');
    const replaceInput = rows[1].querySelector<HTMLInputElement>('.find-input')!;
    expect(replaceInput.placeholder).toBe('替换为');
    const [one, all] = [...rows[1].querySelectorAll<HTMLButtonElement>('.find-action')];
    expect([one.textContent, all.textContent]).toEqual(['替换', '全部替换']);
    fire(one, 'click');
    fire(all, 'click');
    fire(replaceInput, 'keydown', { key: 'Escape' });
    expect(p.onReplace).toHaveBeenCalledTimes(1);
    expect(p.onReplaceAll).toHaveBeenCalledTimes(1);
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });
});
