import { describe, expect, it } from 'vitest';
import { blocksNear, marginFor } from './rowWindow';

describe('blocksNear', () => {
  // Blocks of 100 px unless a case says otherwise.
  const even = (n: number) => Array.from({ length: n }, () => 100);
  it.each([
    ['no blocks', [], 0, 300, 50, [0, 0]],
    ['the list at the top of the view', even(50), 0, 300, 50, [0, 4]],
    ['a view ending exactly on a block edge draws no block beyond it', even(50), 0, 300, 0, [0, 3]],
    ['one pixel more reaches the next block', even(50), 0, 301, 0, [0, 4]],
    ['scrolled to the middle, with the margin both ways', even(50), -2050, 300, 100, [19, 25]],
    ['a block ending exactly where the margin begins is not drawn', even(50), -2000, 300, 100, [19, 24]],
    ['scrolled to the end', even(50), -4700, 300, 100, [46, 50]],
    ['scrolled past the end (a shorter list keeps an old position)', even(50), -9000, 300, 100, [0, 0]],
    ['the list lies below the view, beyond the margin', even(50), 500, 300, 100, [0, 0]],
    ['the list begins within the margin below the view', even(50), 350, 300, 100, [0, 1]],
    ['the list lies above the view, its last block within the margin', even(50), -5050, 300, 100, [49, 50]],
    ['a tall block (an opened folder) in the view with short ones around', [100, 100, 2000, 100, 100], -1000, 300, 50, [2, 3]],
    ['a tall block reaching into the view from above', [100, 2000, 100, 100], -2000, 300, 0, [1, 4]],
    ['a view taller than the list', even(3), 0, 1000, 100, [0, 3]],
  ])('%s', (_, heights, top, view, margin, [first, end]) => {
    expect(blocksNear(heights as number[], top as number, view as number, margin as number)).toEqual({ first, end });
  });

  it('the margin is half a view, never less than a few rows', () => {
    expect([0, 300, 400, 1000].map(marginFor)).toEqual([200, 200, 200, 500]);
  });
});
