// The time from a click on a theme in the 主题 menu to the next painted frame
// with the new look applied, in the real window. One helper for every bench
// that times a theme switch.
const NEXT_FRAME = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';

/** Milliseconds from choosing the theme `label` to the frame that shows it. */
export async function themeSwitchMs(app, label) {
  return (await themeSwitchParts(app, label)).ms;
}

/** The same, with `scriptMs`: the part spent in the click itself (the
 *  interface's own work: rendering, effects), before the page restyles and
 *  draws. */
export function themeSwitchParts(app, label) {
  return app.executeAsync(
    `const label = arguments[0];
     return (async () => {
       [...document.querySelectorAll('.menu-title')].find((b) => b.textContent === '主题').click();
       await ${NEXT_FRAME};
       const item = [...document.querySelectorAll('.menu-item')].find((b) => b.querySelector('.menu-label')?.textContent === label);
       const root = document.documentElement;
       const before = root.getAttribute('data-doc-theme');
       const t0 = performance.now();
       item.click();
       const scriptMs = performance.now() - t0;
       // Up to the first frame drawn with the new theme on the page.
       do await ${NEXT_FRAME};
       while (root.getAttribute('data-doc-theme') === before && performance.now() - t0 < 10000);
       if (root.getAttribute('data-doc-theme') === before) throw new Error('the theme did not change within 10 s');
       getComputedStyle(document.querySelector('.titlebar') || document.body).backgroundColor;
       return { ms: performance.now() - t0, scriptMs };
     })();`,
    [label],
  );
}
