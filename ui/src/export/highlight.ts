// The page's one code highlighter: created on first need with one light theme
// and the script-engine regular expressions, then kept. Each grammar of the
// fixed set is loaded the first time a document has a code block in it, so an
// export loads only the grammars its document uses. A failed creation or
// grammar load is forgotten so that the next export tries again.
import type { HighlighterCore, LanguageInput } from 'shiki/core';

export const HIGHLIGHT_THEME = 'github-light';
/** Lines at least this long are written uncoloured (a minified file pasted as code). */
export const MAX_COLOURED_LINE = 20_000;

type GrammarLoader = () => Promise<{ default: unknown }>;

// One loader per grammar, shared by all its names: the export groups its
// blocks by grammar (see codeColours).
const javascript: GrammarLoader = () => import('shiki/langs/javascript.mjs');
const typescript: GrammarLoader = () => import('shiki/langs/typescript.mjs');
const shell: GrammarLoader = () => import('shiki/langs/shell.mjs');
const cpp: GrammarLoader = () => import('shiki/langs/cpp.mjs');
const markdown: GrammarLoader = () => import('shiki/langs/markdown.mjs');
const powershell: GrammarLoader = () => import('shiki/langs/powershell.mjs');
const python: GrammarLoader = () => import('shiki/langs/python.mjs');
const rust: GrammarLoader = () => import('shiki/langs/rust.mjs');
const csharp: GrammarLoader = () => import('shiki/langs/csharp.mjs');
const yaml: GrammarLoader = () => import('shiki/langs/yaml.mjs');
const ini: GrammarLoader = () => import('shiki/langs/ini.mjs');

/** The grammar of each language name a code block may give, with the other
 *  names its grammar answers to (a grammar may bring others it embeds). */
const GRAMMARS: Record<string, GrammarLoader> = {
  javascript,
  js: javascript,
  cjs: javascript,
  mjs: javascript,
  typescript,
  ts: typescript,
  cts: typescript,
  mts: typescript,
  tsx: () => import('shiki/langs/tsx.mjs'),
  jsx: () => import('shiki/langs/jsx.mjs'),
  json: () => import('shiki/langs/json.mjs'),
  html: () => import('shiki/langs/html.mjs'),
  css: () => import('shiki/langs/css.mjs'),
  markdown,
  md: markdown,
  bash: shell,
  sh: shell,
  shell,
  shellscript: shell,
  zsh: shell,
  powershell,
  ps: powershell,
  ps1: powershell,
  pwsh: powershell,
  python,
  py: python,
  java: () => import('shiki/langs/java.mjs'),
  go: () => import('shiki/langs/go.mjs'),
  rust,
  rs: rust,
  c: () => import('shiki/langs/c.mjs'),
  cpp,
  'c++': cpp,
  glsl: cpp,
  regexp: cpp,
  regex: cpp,
  'cpp-macro': cpp,
  csharp,
  'c#': csharp,
  cs: csharp,
  sql: () => import('shiki/langs/sql.mjs'),
  yaml,
  yml: yaml,
  xml: () => import('shiki/langs/xml.mjs'),
  diff: () => import('shiki/langs/diff.mjs'),
  ini,
  properties: ini,
};

/** Whether the highlighter has a grammar for the code block's language name. */
export const isKnownLanguage = (lang: string): boolean => Object.hasOwn(GRAMMARS, lang);

/** The grammar a known language name loads: names that share one are coloured
 *  by the same grammar. Undefined for a name the highlighter has no grammar for. */
export const grammarOf = (lang: string): object | undefined => (isKnownLanguage(lang) ? GRAMMARS[lang] : undefined);

let pending: Promise<HighlighterCore> | null = null;

async function create(): Promise<HighlighterCore> {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
    import('shiki/core'),
    import('shiki/engine/javascript'),
  ]);
  return createHighlighterCore({
    themes: [import('shiki/themes/github-light.mjs')],
    langs: [],
    engine: createJavaScriptRegexEngine(),
  });
}

export function getHighlighter(): Promise<HighlighterCore> {
  if (!pending) {
    pending = create().catch((e: unknown) => {
      pending = null;
      throw e;
    });
  }
  return pending;
}

/** Loads the grammars of the languages that are not loaded yet. A grammar
 *  that fails to load leaves its blocks uncoloured this time. */
export async function loadLanguages(h: HighlighterCore, langs: Iterable<string>): Promise<void> {
  const loaded = new Set(h.getLoadedLanguages());
  const loaders = new Set<GrammarLoader>();
  for (const lang of langs) if (!loaded.has(lang) && isKnownLanguage(lang)) loaders.add(GRAMMARS[lang]);
  await Promise.all(
    [...loaders].map((load) =>
      load()
        .then((m) => h.loadLanguage(m.default as LanguageInput))
        .catch(() => undefined),
    ),
  );
}

/** Coloured HTML for the code, or null when the language is not loaded. */
export function highlightCode(h: HighlighterCore, code: string, lang: string): string | null {
  if (!h.getLoadedLanguages().includes(lang)) return null;
  // No time limit per line: past one, the rest of the line would stay one
  // token of the colour reached so far, so the page would depend on how busy
  // the machine was (the first lines of a grammar compile its expressions,
  // which on a loaded machine took longer than any fixed limit). Work stays
  // bounded by the length limit instead.
  return h.codeToHtml(code, { lang, theme: HIGHLIGHT_THEME, tokenizeTimeLimit: 0, tokenizeMaxLineLength: MAX_COLOURED_LINE });
}
