// The editor's schema as this program extends the kit's: sized images (an
// HTML `img` tag in Markdown), paragraphs, headings and table cells that write
// their marks nested, the document's empty-line rule, links that end at their
// text, and the commonmark preset without the pieces it replaces.
import { $node, $remark, type $NodeSchema } from '@milkdown/kit/utils';
import {
  commonmark,
  syncHeadingIdPlugin,
  imageSchema,
  headingSchema,
  paragraphSchema,
  insertHrInputRule,
  linkSchema,
} from '@milkdown/kit/preset/commonmark';
import { extendListItemSchemaForTask, tableCellSchema, tableHeaderSchema } from '@milkdown/kit/preset/gfm';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { SerializerState } from '@milkdown/kit/transformer';
import { imgTagOf, remarkImgHtml } from './imgHtml';
import { remarkKeepMeaning } from './readTree';
import { EMPTY_LINE, writeInline } from './writeTree';

/** A bare number gets "px"; any other CSS length stays as written; empty gives null. */
export function cssWidth(value: string | null | undefined): string | null {
  if (value == null) return null;
  const v = String(value).trim();
  if (v === '') return null;
  return /^\d+(\.\d+)?$/.test(v) ? `${v}px` : v;
}

// ---- the sized-image bridge ------------------------------------------------

export const remarkImgHtmlPlugin = $remark('remarkImgHtml', () => remarkImgHtml);
export const remarkKeepMeaningPlugin = $remark('remarkKeepMeaning', () => remarkKeepMeaning);

export const sizedImageSchema = imageSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, width: { default: null } },
    parseDOM: [
      {
        tag: 'img[src]',
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          return {
            src: el.getAttribute('src') || '',
            alt: el.getAttribute('alt') || '',
            title: el.getAttribute('title') || '',
            width: el.getAttribute('data-width') || el.getAttribute('width') || null,
          };
        },
      },
    ],
    toDOM: (node) => {
      const img = document.createElement('img');
      img.setAttribute('src', node.attrs.src as string);
      img.setAttribute('alt', node.attrs.alt as string);
      if (node.attrs.title) img.setAttribute('title', node.attrs.title as string);
      const w = node.attrs.width as string | null;
      if (w) {
        img.setAttribute('data-width', w);
        // Set through the style object: a value that is no CSS length is dropped.
        img.style.width = cssWidth(w) ?? '';
      }
      return img;
    },
    parseMarkdown: {
      match: ({ type }) => type === 'image',
      runner: (state, node, type) => {
        state.addNode(type, {
          src: String(node.url ?? ''),
          alt: (node.alt as string | null) ?? '',
          title: (node.title as string | null) ?? '',
          width: (node.width as string | null | undefined) ?? null,
        });
      },
    },
    toMarkdown: {
      match: (node) => node.type.name === 'image',
      runner: (state, node) => {
        const width = node.attrs.width as string | null;
        if (width) {
          state.addNode(
            'html',
            undefined,
            imgTagOf({ src: node.attrs.src, alt: node.attrs.alt, title: node.attrs.title, width }),
          );
        } else {
          state.addNode('image', undefined, undefined, {
            title: node.attrs.title || null,
            url: node.attrs.src,
            alt: node.attrs.alt,
          });
        }
      },
    },
  };
});

// The kit leaves out a trailing empty paragraph (the typing area). A document
// that is nothing but one empty paragraph is still written as the empty-line
// placeholder, so an emptied document reads back as the same empty paragraph.
export const docWithEmptyLine = $node('doc', () => ({
  content: 'block+',
  parseMarkdown: {
    match: ({ type }) => type === 'root',
    runner: (state, node, type) => {
      state.injectRoot(node, type);
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'doc',
    runner: (state, node) => {
      state.openNode('root');
      const only = node.childCount === 1 ? node.child(0) : null;
      if (only && only.type.name === 'paragraph' && only.content.size === 0) {
        state.openNode('paragraph');
        state.addNode('html', undefined, EMPTY_LINE);
        state.closeNode();
        return;
      }
      const last = node.childCount > 0 ? node.child(node.childCount - 1) : null;
      const content =
        last?.type.name === 'paragraph' && last.content.size === 0
          ? node.content.cut(0, node.content.size - last.nodeSize)
          : node.content;
      state.next(content);
    },
  },
}));

type NodeWriter = (state: SerializerState, node: PMNode) => void;

// The node's schema with its Markdown written by `runner` instead.
function writtenBy<T extends string>(schema: $NodeSchema<T>, runner: NodeWriter): $NodeSchema<T> {
  return schema.extendSchema((prev) => (ctx) => {
    const base = prev(ctx);
    return { ...base, toMarkdown: { match: base.toMarkdown.match, runner } };
  });
}

// Paragraphs and headings write their text through `writeInline`, which nests
// marks so that they read back over the same text.
export const paragraphWithNestedMarks = writtenBy(paragraphSchema, (state, node) => {
  state.openNode('paragraph');
  if (node.content.size === 0) state.addNode('html', undefined, EMPTY_LINE);
  else writeInline(state, node);
  state.closeNode();
});

export const headingWithNestedMarks = writtenBy(headingSchema, (state, node) => {
  state.openNode('heading', undefined, { depth: node.attrs.level });
  writeInline(state, node);
  state.closeNode();
});

// A table cell holding one paragraph writes it as the cell's text, the same way.
function writeCell(state: SerializerState, node: PMNode): void {
  state.openNode('tableCell');
  const only = node.childCount === 1 ? node.child(0) : null;
  if (only?.type.name === 'paragraph') writeInline(state, only);
  else state.next(node.content);
  state.closeNode();
}
export const tableCellWithNestedMarks = writtenBy(tableCellSchema, writeCell);
export const tableHeaderWithNestedMarks = writtenBy(tableHeaderSchema, writeCell);

// A list item made in the editor (a typed "- ", Enter in a list, a list
// command) is tight: its list is written without blank lines between items.
// Items read from a file keep what the file said; an item split from a loose
// one stays loose, as its attributes are copied.
export const listItemTightByDefault = extendListItemSchemaForTask.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return { ...base, attrs: { ...base.attrs, spread: { default: false, validate: 'boolean' } } };
});

// A link ends where its text ends: text typed right after it is plain text.
export const linkEndsAtItsText = linkSchema.extendSchema((prev) => (ctx) => ({ ...prev(ctx), inclusive: false }));

// The preset without its heading-id sync (it walks and rewrites the whole
// document after every change, which makes long documents slow to load and
// to type in, and nothing here uses the ids it keeps) and without its rule
// shortcut, which `hrInputRule` replaces.
export const commonmarkPreset = commonmark.filter((p) => p !== syncHeadingIdPlugin && p !== insertHrInputRule);
