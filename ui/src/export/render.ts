// Markdown to a standalone HTML page: the Markdown is read with GFM and math
// (a long text in parts at once, see readInParts),
// the document's own HTML is made safe, formulas are typeset, the tree is rewritten for the export (image sources,
// coloured code, diagrams, the clipboard form) and written with raw HTML kept.
import type { Element, ElementContent, Root, RootContent } from 'hast';
import type { Root as MdastRoot } from 'mdast';
import { percentDecode } from './images';
import { relativeLink, resolveAgainstFolder } from '../bridge/paths';
import { diagramRenderer, stringHash, svgToPngDataUrl } from './diagrams';
import { colourCode, colourOf, type CodeColours } from './codeColours';
import { getHighlighter, highlightCode, isKnownLanguage, loadLanguages } from './highlight';
import { rehypeExportSafe } from './sanitize';

export { isUnsafeAddress } from './sanitize';
import { exportThemeCss, KATEX_CSS_INTEGRITY, KATEX_CSS_URL } from './themes';

export interface ExportOptions {
  title: string;
  themeId: string;
  imageMode: 'relative' | 'embed';
  resolveImage?: (src: string) => Promise<string | null | undefined>;
  docDir?: string;
  exportDir?: string;
  forClipboard?: boolean;
  mermaidPng?: boolean;
}

interface RawNode {
  type: 'raw';
  value: string;
}

type AnyNode = Root | RootContent | ElementContent | RawNode;

const hasClass = (el: Element, name: string) => {
  const c = el.properties?.className;
  return Array.isArray(c) && c.some((x) => String(x) === name);
};

interface CodeBlock {
  pre: Element;
  lang: string;
  code: string;
}

function codeBlockOf(pre: Element): CodeBlock | null {
  for (const child of pre.children) {
    if (child.type !== 'element' || child.tagName !== 'code') continue;
    const c = child.properties?.className;
    const cls = Array.isArray(c) ? c.map(String).find((x) => x.startsWith('language-')) : undefined;
    if (cls === undefined) continue;
    const code = child.children.map((t) => (t.type === 'text' ? t.value : '')).join('');
    return { pre, lang: cls.slice('language-'.length), code };
  }
  return null;
}

const SKIP_RELATIVE = /^(https?:|data:|\/\/|#|\/)/i;
const SKIP_EMBED = /^(https?:|data:)/i;

/** Rewrites the HTML tree in place for the export; `colours` holds code
 *  blocks coloured already (by the workers), the rest are coloured here. */
export async function rewriteExportTree(tree: Root, o: ExportOptions, colours?: Promise<CodeColours>): Promise<void> {
  const images: Element[] = [];
  const blocks: CodeBlock[] = [];
  const walk = (node: AnyNode) => {
    if (node.type === 'element') {
      if (node.tagName === 'img') images.push(node);
      if (node.tagName === 'pre') {
        const b = codeBlockOf(node);
        if (b) blocks.push(b);
      }
    }
    if ('children' in node) for (const c of node.children) walk(c);
  };
  walk(tree);

  if (o.imageMode === 'embed' && o.resolveImage) {
    const resolve = o.resolveImage;
    await Promise.all(
      images.map(async (img) => {
        const src = img.properties.src;
        if (typeof src !== 'string' || SKIP_EMBED.test(src)) return;
        try {
          const data = await resolve(src);
          if (data) img.properties.src = data;
        } catch {
          /* the source stays as written */
        }
      }),
    );
  }

  if (o.imageMode === 'relative' && o.docDir && o.exportDir) {
    for (const img of images) {
      const src = img.properties.src;
      if (typeof src !== 'string' || src === '' || SKIP_RELATIVE.test(src)) continue;
      img.properties.src = relativeLink(o.exportDir, resolveAgainstFolder(o.docDir, percentDecode(src)));
    }
  }

  await replaceCodeBlocks(tree, blocks, o, (await colours) ?? new Map());
  if (o.forClipboard) keepMathMlOnly(tree);
}

async function highlighterFor(langs: Set<string>) {
  try {
    const h = await getHighlighter();
    await loadLanguages(h, langs);
    return h;
  } catch {
    return null;
  }
}

async function replaceCodeBlocks(tree: Root, blocks: CodeBlock[], o: ExportOptions, colours: CodeColours): Promise<void> {
  // The highlighter and the diagram library load only for a document that
  // has code in a known language or a diagram, and only the grammars its
  // blocks name; the page's highlighter only for blocks not coloured yet.
  const hasDiagrams = blocks.some((b) => b.lang === 'mermaid');
  const langs = new Set(
    blocks
      .filter((b) => b.lang !== 'mermaid' && isKnownLanguage(b.lang) && colourOf(colours, b.lang, b.code) === undefined)
      .map((b) => b.lang),
  );
  const [highlighter, renderDiagram] = await Promise.all([
    langs.size > 0 ? highlighterFor(langs) : null,
    hasDiagrams ? diagramRenderer(!!o.mermaidPng).catch(() => null) : null,
  ]);
  const replacements = new Map<Element, string>();
  for (let i = 0; i < blocks.length; i++) {
    const b = blocks[i];
    try {
      if (b.lang === 'mermaid') {
        if (!renderDiagram) continue;
        const svg = await renderDiagram(`export-mermaid-${Math.abs(stringHash(b.code))}-${i}`, b.code);
        const png = o.mermaidPng ? await svgToPngDataUrl(svg) : null;
        replacements.set(
          b.pre,
          png ? `<img alt="Mermaid 图表" src="${png}">` : `<div class="mermaid-diagram">${svg}</div>`,
        );
      } else {
        const html = colourOf(colours, b.lang, b.code) ?? (highlighter ? highlightCode(highlighter, b.code, b.lang) : null);
        if (html !== null) replacements.set(b.pre, html);
      }
    } catch {
      /* the block stays as written */
    }
  }
  if (replacements.size === 0) return;
  const swap = (node: Root | Element) => {
    node.children = node.children.map((c) => {
      if (c.type !== 'element') return c;
      const html = replacements.get(c);
      if (html !== undefined) return { type: 'raw', value: html } as unknown as Element;
      swap(c);
      return c;
    });
  };
  swap(tree);
}

/** Formulas keep only their MathML: KaTeX's HTML rendering is dropped. */
function keepMathMlOnly(node: Root | Element): void {
  for (const c of node.children) {
    if (c.type !== 'element') continue;
    if (hasClass(c, 'katex')) {
      const mathml = c.children.find((k): k is Element => k.type === 'element' && hasClass(k, 'katex-mathml'));
      if (mathml) {
        c.children = mathml.children;
        continue;
      }
    }
    keepMathMlOnly(c);
  }
}

const escapeTitle = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** The Markdown read for an export: its syntax tree, and its code blocks
 *  being coloured (in workers) while the page goes on. */
export interface ReadExport {
  tree: MdastRoot;
  colours: Promise<CodeColours>;
}

/** Reads the Markdown as the export reads it and starts colouring its code:
 *  a flow may start it early and hand it to `renderHtmlDocument`. */
export async function readExportMarkdown(markdown: string): Promise<ReadExport> {
  const colouring = colourCode(markdown);
  const tree = await (await import('./readInParts')).readMarkdown(markdown);
  return { tree, colours: colouring.withTree(tree) };
}

/** The standalone page for the Markdown; `read` is its reading when the
 *  caller started it already (see `readExportMarkdown`). */
export async function renderHtmlDocument(markdown: string, o: ExportOptions, read?: Promise<ReadExport>): Promise<string> {
  const [
    { unified },
    { default: remarkRehype },
    { default: rehypeKatex },
    { default: rehypeStringify },
  ] = await Promise.all([
    import('unified'),
    import('remark-rehype'),
    import('rehype-katex'),
    import('rehype-stringify'),
  ]);
  // The Markdown is read apart (in parts, by workers, when it is long); the
  // processor turns its tree into the page's HTML.
  const processor = unified()
    .use(remarkRehype, { allowDangerousHtml: true })
    .use(rehypeExportSafe)
    .use(rehypeKatex)
    .use(rehypeStringify, { allowDangerousHtml: true });
  const { tree: mdast, colours } = await (read ?? readExportMarkdown(markdown));
  const tree = (await processor.run(mdast)) as Root;
  await rewriteExportTree(tree, o, colours);
  const body = processor.stringify(tree);
  return [
    '<!DOCTYPE html>',
    '<html lang="zh-CN">',
    '<head>',
    '<meta charset="utf-8">',
    `<title>${escapeTitle(o.title)}</title>`,
    `<link rel="stylesheet" href="${KATEX_CSS_URL}" integrity="${KATEX_CSS_INTEGRITY}" crossorigin="anonymous">`,
    `<style>\n${exportThemeCss(o.themeId)}\n</style>`,
    '</head>',
    '<body>',
    `<main>\n${body}\n</main>`,
    '</body>',
    '</html>',
  ].join('\n');
}
