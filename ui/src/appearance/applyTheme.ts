// Keeps the page in step with the effective document theme and the user's
// own style sheet.
import { isDarkPaper } from './themes';

export const CUSTOM_CSS_ID = 'vantorel-custom-css';

/** Puts the theme on the page root: `data-doc-theme` exactly as given (an
 *  unknown id matches no theme rule, so the base palette applies) and
 *  `data-theme` "dark" or "light" from the theme's paper. */
export function applyDocumentTheme(themeId: string, root: HTMLElement = document.documentElement): void {
  if (root.getAttribute('data-doc-theme') !== themeId) root.setAttribute('data-doc-theme', themeId);
  const tone = isDarkPaper(themeId) ? 'dark' : 'light';
  if (root.getAttribute('data-theme') !== tone) root.setAttribute('data-theme', tone);
}

/** Sets the user's style sheet as the text of its own style element, created
 *  at the end of the head the first time; never parsed as markup. */
export function applyCustomCss(css: string, doc: Document = document): HTMLStyleElement {
  let el = doc.getElementById(CUSTOM_CSS_ID) as HTMLStyleElement | null;
  if (!el) {
    el = doc.createElement('style');
    el.id = CUSTOM_CSS_ID;
    doc.head.appendChild(el);
    keepLast(el, doc);
  }
  if (el.textContent !== css) el.textContent = css;
  return el;
}

/** The user's rules win over the page's own: style sheets of code loaded
 *  later (the editor, export, dialogs) are added to the head after it, so
 *  the element moves back to the end whenever something lands behind it. */
function keepLast(el: HTMLStyleElement, doc: Document): void {
  const View = doc.defaultView;
  if (!View || typeof View.MutationObserver !== 'function') return;
  new View.MutationObserver(() => {
    if (el.parentNode === doc.head && doc.head.lastElementChild !== el) doc.head.appendChild(el);
  }).observe(doc.head, { childList: true });
}
