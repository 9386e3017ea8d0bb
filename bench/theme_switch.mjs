// The time from a click on a theme in the 主题 menu to the next painted frame
// with the new look applied, in the real window. One helper for every bench
// that times a theme switch.
const NEXT_FRAME = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';

/** Milliseconds from choosing the theme `label` to the frame that shows it. */
export function themeSwitchMs(app, label) {
  return app.executeAsync(
    `const label = arguments[0];
     return (async () => {
       [...document.querySelectorAll('.menu-title')].find((b) => b.textContent === '主题').click();
       await ${NEXT_FRAME};
       const item = [...document.querySelectorAll('.menu-item')].find((b) => b.querySelector('.menu-label')?.textContent === label);
       const t0 = performance.now();
       item.click();
       await ${NEXT_FRAME};
       getComputedStyle(document.querySelector('.titlebar') || document.body).backgroundColor;
       return performance.now() - t0;
     })();`,
    [label],
  );
}
