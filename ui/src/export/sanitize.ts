// What of a document's own HTML an exported page keeps. The page is opened in
// any browser and pasted into other editors, so nothing from the document may
// run there: no scripts, no event handlers, no frames, plugins or forms, and
// no script or non-image data addresses. Harmless HTML stays: sized images,
// line breaks, keys, details, tables, sub- and superscripts, inline styles.
// The tree is cleaned before formulas are typeset and before code colouring,
// diagrams and embedded images go in, so those trusted parts need no rules here.
import type { Element, Root, RootContent } from 'hast';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize, { defaultSchema, type Options as Schema } from 'rehype-sanitize';
import { isUnsafeAddress } from './unsafeAddress';

export { isUnsafeAddress };

const defaults = defaultSchema.attributes ?? {};

/** Elements removed with everything inside them (the rest of the unknown
 *  elements are unwrapped: their text stays). */
const REMOVED_WITH_CONTENT = [
  'script',
  'style',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
  'noscript',
  'template',
  'svg',
  'math',
  'form',
  'textarea',
  'select',
  'button',
];

export const exportSchema: Schema = {
  ...defaultSchema,
  // The page runs no scripts, so ids and names cannot clobber anything: they
  // stay as written and links to anchors in the document keep working.
  clobber: [],
  tagNames: [
    ...(defaultSchema.tagNames ?? []),
    'u',
    'mark',
    'font',
    'center',
    'small',
    'big',
    'abbr',
    'cite',
    'dfn',
    'figure',
    'figcaption',
    'caption',
    'colgroup',
    'col',
    'video',
    'audio',
  ],
  attributes: {
    ...defaults,
    '*': [...(defaults['*'] ?? []), 'className', 'style'],
    // Formulas as the Markdown reader marks them, for the typesetter.
    code: [['className', /^language-./, 'math-inline', 'math-display']],
    img: [...(defaults.img ?? []), 'src', 'width', 'height'],
    video: ['src', 'poster', 'controls', 'width', 'height'],
    audio: ['src', 'controls'],
    font: ['color', 'face', 'size'],
  },
  // Addresses are checked below: any scheme but script and non-image data,
  // so that local paths with a drive letter and app links stay.
  protocols: {},
  strip: REMOVED_WITH_CONTENT,
};

/** Address attributes, and whether an image may sit there. */
const ADDRESS_PROPS: Record<string, (tag: string) => boolean> = {
  href: () => false,
  src: (tag) => tag === 'img' || tag === 'video',
  poster: () => true,
  cite: () => false,
  longDesc: () => false,
};

/** Drops every unsafe address left in the cleaned tree. */
export function dropUnsafeAddresses(node: Root | Element): void {
  for (const c of node.children as RootContent[]) {
    if (c.type !== 'element') continue;
    for (const [key, imageAllowed] of Object.entries(ADDRESS_PROPS)) {
      const v = c.properties[key];
      if (typeof v === 'string' && isUnsafeAddress(v, imageAllowed(c.tagName))) delete c.properties[key];
    }
    dropUnsafeAddresses(c);
  }
}

/** Tree step: the HTML tree made safe to write. Raw HTML of the document is
 *  parsed into the tree first (only when there is any), then everything not
 *  allowed is dropped. */
export function rehypeExportSafe() {
  const clean = rehypeSanitize(exportSchema);
  const parse = rehypeRaw();
  return (tree: Root, file: Parameters<typeof parse>[1]): Root => {
    const parsed = hasRawHtml(tree) ? parse(tree, file) : tree;
    const safe = clean(parsed);
    dropUnsafeAddresses(safe);
    return safe;
  };
}

function hasRawHtml(node: Root | RootContent): boolean {
  if (node.type === 'raw') return true;
  return 'children' in node && node.children.some(hasRawHtml);
}
