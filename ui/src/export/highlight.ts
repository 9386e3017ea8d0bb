// The page's one code highlighter: created on first need with one light theme,
// the script-engine regular expressions and a fixed set of grammars, then kept.
// A failed creation is forgotten so that the next export tries again.
import type { HighlighterCore } from 'shiki/core';

export const HIGHLIGHT_THEME = 'github-light';
const TOKENIZE_LIMIT_MS = 10_000;

const GRAMMARS = () => [
  import('shiki/langs/javascript.mjs'),
  import('shiki/langs/typescript.mjs'),
  import('shiki/langs/tsx.mjs'),
  import('shiki/langs/jsx.mjs'),
  import('shiki/langs/json.mjs'),
  import('shiki/langs/html.mjs'),
  import('shiki/langs/css.mjs'),
  import('shiki/langs/markdown.mjs'),
  import('shiki/langs/bash.mjs'),
  import('shiki/langs/shell.mjs'),
  import('shiki/langs/powershell.mjs'),
  import('shiki/langs/python.mjs'),
  import('shiki/langs/java.mjs'),
  import('shiki/langs/go.mjs'),
  import('shiki/langs/rust.mjs'),
  import('shiki/langs/c.mjs'),
  import('shiki/langs/cpp.mjs'),
  import('shiki/langs/csharp.mjs'),
  import('shiki/langs/sql.mjs'),
  import('shiki/langs/yaml.mjs'),
  import('shiki/langs/xml.mjs'),
  import('shiki/langs/diff.mjs'),
  import('shiki/langs/ini.mjs'),
];

let pending: Promise<HighlighterCore> | null = null;

async function create(): Promise<HighlighterCore> {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
    import('shiki/core'),
    import('shiki/engine/javascript'),
  ]);
  return createHighlighterCore({
    themes: [import('shiki/themes/github-light.mjs')],
    langs: GRAMMARS(),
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

/** Coloured HTML for the code, or null when the language is not loaded. */
export function highlightCode(h: HighlighterCore, code: string, lang: string): string | null {
  if (!h.getLoadedLanguages().includes(lang)) return null;
  // The first lines of a grammar compile its expressions, which takes the web
  // view far longer than the highlighter's default per-line limit (past the
  // limit the rest of the line would stay one uncoloured token).
  return h.codeToHtml(code, { lang, theme: HIGHLIGHT_THEME, tokenizeTimeLimit: TOKENIZE_LIMIT_MS });
}
