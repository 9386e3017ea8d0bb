// The exported page's style: shared rules, then one block per document theme
// so that a theme's own rules win where both set the same property.

/** The KaTeX release the interface ships; the exported page's formula style
 *  sheet is that release's file, pinned by its integrity hash. */
export const KATEX_VERSION = '0.16.47';
export const KATEX_CSS_URL = `https://cdn.jsdelivr.net/npm/katex@${KATEX_VERSION}/dist/katex.min.css`;
export const KATEX_CSS_INTEGRITY = 'sha384-nH0MfJ44wi1dd7w6jinlyBgljjS8EJAh2JBoRad8a3VDw2K69vfaaqm4WnR+gXtA';

const SHARED_CSS = [
  'body{margin:0;background:#fff}',
  'main{max-width:820px;margin:0 auto;padding:42px 26px 70px;font-family:var(--f);color:var(--ink);line-height:1.75;font-size:16.5px}',
  'h1{font-size:1.9em;border-bottom:1px solid var(--hb);padding-bottom:8px;line-height:1.3}',
  'h2{font-size:1.5em}',
  'h3{font-size:1.25em}',
  'a{color:var(--link)}',
  'code{background:var(--cb);border-radius:6px;padding:2px 5px;font-family:"Cascadia Code",Consolas,monospace;font-size:0.88em}',
  'pre{background:#f6f8fa;border-radius:8px;padding:14px 16px;overflow-x:auto}',
  'pre code{background:transparent;padding:0}',
  'blockquote{border-left:3px solid var(--hb);margin-left:0;padding-left:14px;color:#667085}',
  'table{border-collapse:collapse;margin:12px 0}',
  'th,td{border:1px solid #d8dee4;padding:6px 12px}',
  'img{max-width:100%}',
  '.mermaid-diagram{text-align:center}',
  '.mermaid-diagram svg{max-width:100%;height:auto}',
].join('\n');

interface ExportTheme {
  f: string;
  ink: string;
  link: string;
  cb: string;
  hb: string;
  extra?: string;
}

const THEMES: Record<string, ExportTheme> = {
  default: { f: '"Segoe UI","Microsoft YaHei UI",sans-serif', ink: '#1d2433', link: '#43536a', cb: '#eef1f5', hb: '#dde2ea' },
  crisp: { f: '-apple-system,"Segoe UI",sans-serif', ink: '#1f2328', link: '#0969da', cb: '#eff1f3', hb: '#d8dee4' },
  warm: {
    f: 'ui-sans-serif,"Segoe UI",sans-serif',
    ink: '#37352f',
    link: '#37352f',
    cb: '#f1f1ef',
    hb: '#e9e9e7',
    extra: 'body{background:#fbfbfa}',
  },
  'simple-blue': {
    f: '"Segoe UI",sans-serif',
    ink: '#1d2433',
    link: '#2563eb',
    cb: '#eef3fd',
    hb: '#dbe7fb',
    extra: 'h1,h2{color:#1d4ed8}',
  },
  'dark-eye': {
    f: '"Segoe UI",sans-serif',
    ink: '#c9d1c0',
    link: '#9ec49a',
    cb: '#2a322a',
    hb: '#39412f',
    extra: 'body{background:#20261f}\npre{background:#262d24}',
  },
  focus: {
    f: 'Georgia,"Songti SC",SimSun,serif',
    ink: '#26221c',
    link: '#6b4f2a',
    cb: '#f3efe6',
    hb: 'transparent',
    extra: 'main{max-width:720px;line-height:1.95}',
  },
  paper: {
    f: 'Georgia,"Songti SC",SimSun,serif',
    ink: '#433422',
    link: '#8a5a2b',
    cb: '#efe6d0',
    hb: '#e0d3ae',
    extra: 'body{background:#f7f1e3}',
  },
};

export const EXPORT_THEME_IDS = Object.keys(THEMES);

/** The page CSS for a document theme; an unknown id means "default". */
export function exportThemeCss(themeId: string): string {
  const t = Object.prototype.hasOwnProperty.call(THEMES, themeId) ? THEMES[themeId] : THEMES.default;
  const root = `:root{--f:${t.f};--ink:${t.ink};--link:${t.link};--cb:${t.cb};--hb:${t.hb}}`;
  return [SHARED_CSS, root, t.extra].filter(Boolean).join('\n');
}
