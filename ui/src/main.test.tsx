// @vitest-environment jsdom
import { expect, it } from 'vitest';

// The web view draws its first frame at the first rendering update after the
// bundle's task; the window's chrome must already be in the document then,
// not wait for a task of its own.
it('puts the window chrome into the document while the bundle runs', async () => {
  document.body.innerHTML = '<div id="root"></div>';
  await import('./main');
  // Only microtasks have run since the bundle's last statement.
  const root = document.getElementById('root')!;
  expect(root.querySelector('.titlebar')).not.toBeNull();
  expect(root.querySelector('.menubar')?.textContent).toContain('文件');
  expect(root.querySelector('.tab.active')?.textContent).toContain('欢迎');
  expect(root.querySelector('.statusbar')).not.toBeNull();
});
