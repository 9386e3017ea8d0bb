// Sized images are stored as an HTML `img` tag; this reads such tags back into
// image nodes and writes them again. Every tag written here is read back.
import type { Node as MdNode, Parent as MdParent, Root } from 'mdast';

/** Decodes the five entities the writer produces; every other entity stays as text. */
export function decodeAttrEntities(value: string): string {
  return value.replace(/&(quot|amp|lt|gt|#39);/g, (_m, e: string) =>
    e === 'quot' ? '"' : e === 'amp' ? '&' : e === 'lt' ? '<' : e === 'gt' ? '>' : "'",
  );
}

/** Escapes "&", '"', "<" and ">" for a double-quoted attribute value. */
export function escapeAttr(value: string): string {
  return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

const IMG_TAG = /^<img\s[^>]*\/?>$/i;

/** Whether the text, trimmed, is exactly one `img` tag. */
export function isSingleImgTag(html: string): boolean {
  const s = html.trim();
  // No ">" before the end: the class [^>]* guarantees it.
  return IMG_TAG.test(s);
}

/** Quoted attributes of an `img` tag, names lower-cased, values decoded. Unquoted values are not read. */
export function parseImgTag(tag: string): Record<string, string> {
  const attrs: Record<string, string> = {};
  const body = tag.trim().replace(/^<img/i, '').replace(/\/?>$/, '');
  const re = /([^\s"'=<>/]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(body))) {
    const name = m[1].toLowerCase();
    if (!(name in attrs)) attrs[name] = decodeAttrEntities(m[2] ?? m[3] ?? '');
  }
  return attrs;
}

export interface SizedImage {
  src: string;
  alt: string;
  title: string;
  width: string;
}

/** The tag the writer emits for an image with a width: src, alt, title (when set), width. */
export function imgTagOf(img: SizedImage): string {
  let s = `<img src="${escapeAttr(img.src)}" alt="${escapeAttr(img.alt)}"`;
  if (img.title) s += ` title="${escapeAttr(img.title)}"`;
  s += ` width="${escapeAttr(img.width)}">`;
  return s;
}

const IMAGE_ATTRS = new Set(['src', 'alt', 'title', 'width']);
const QUOTED_ATTR = /\s+([^\s"'=<>/]+)\s*=\s*(?:"[^"]*"|'[^']*')/y;

/**
 * Whether an image node can hold everything the tag says: every attribute is
 * one of src, alt, title and width, each quoted and given once. A tag with
 * more (height, align, class...) stays HTML, so nothing of it is lost.
 */
export function imageCanHold(tag: string): boolean {
  const body = tag.trim().replace(/^<img/i, '').replace(/\s*\/?>$/, '');
  const seen = new Set<string>();
  QUOTED_ATTR.lastIndex = 0;
  let m: RegExpExecArray | null;
  while (QUOTED_ATTR.lastIndex < body.length && (m = QUOTED_ATTR.exec(body))) {
    const name = m[1].toLowerCase();
    if (!IMAGE_ATTRS.has(name) || seen.has(name)) return false;
    seen.add(name);
  }
  return QUOTED_ATTR.lastIndex === body.length;
}

const BLOCK_CONTAINERS = new Set(['root', 'blockquote', 'listItem', 'footnoteDefinition']);

type MdImage = MdNode & { type: 'image'; url: string; alt: string; title: string; width: string | null };

/** Syntax-tree pass: an HTML node that is one `img` tag with a quoted, non-empty src becomes an image. */
export function remarkImgHtml() {
  return (tree: Root) => {
    walk(tree as unknown as MdParent);
  };
}

function walk(node: MdParent): void {
  const children = node.children as MdNode[];
  for (let i = 0; i < children.length; i++) {
    const child = children[i] as MdNode & { value?: string; children?: MdNode[] };
    if (child.type === 'html' && typeof child.value === 'string' && isSingleImgTag(child.value) && imageCanHold(child.value)) {
      const a = parseImgTag(child.value);
      if (a.src) {
        const img: MdImage = {
          type: 'image',
          url: a.src,
          alt: a.alt ?? '',
          title: a.title ?? '',
          width: a.width ?? null,
          position: child.position,
        };
        children[i] = BLOCK_CONTAINERS.has(node.type)
          ? ({ type: 'paragraph', children: [img], position: child.position } as unknown as MdNode)
          : img;
        continue;
      }
    }
    if (Array.isArray(child.children)) walk(child as unknown as MdParent);
  }
}
