// @vitest-environment jsdom
// Typing in the find bar draws the bar, not the window that holds it; the
// window follows only whether the bar is open.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fire, render } from '../../testing/testRender';
import type { FindController } from './findController';
import { useFind } from './useFind';
import { WindowFindBar } from './WindowFindBar';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the window find bar', () => {
  it('a typed query and its count draw the bar alone; opening and closing draw the window', async () => {
    vi.useFakeTimers();
    let windowDraws = 0;
    let controller: FindController | null = null;
    const target = { findAll: vi.fn(() => 3), gotoMatch: vi.fn((i: number) => i), replaceCurrent: () => false, replaceAll: () => 0, clearFind: vi.fn() };
    function Window() {
      windowDraws++;
      const [find, open] = useFind(
        { activeHandle: () => null, sourceTarget: () => target, sourceMode: () => true, notice: () => {} },
        't1',
        true,
      );
      controller = find;
      return <main>{open && <WindowFindBar find={find} />}</main>;
    }
    const { container } = render(<Window />);
    act(() => controller!.openFind(false, ''));
    const input = () => container.querySelector<HTMLInputElement>('.findbar .find-input')!;
    expect(input()).not.toBeNull();
    const opened = windowDraws;

    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    for (const text of ['f', 'fo', 'fox']) {
      setter.call(input(), text);
      fire(input(), 'input');
      expect(input().value).toBe(text);
    }
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(target.findAll).toHaveBeenCalledWith('fox', expect.anything());
    expect(container.querySelector('.findbar .find-count')?.textContent).toBe('1 / 3');
    expect(windowDraws).toBe(opened);

    act(() => controller!.closeFind());
    expect(container.querySelector('.findbar')).toBeNull();
    expect(windowDraws).toBe(opened + 1);
  });
});
