// A document that is one empty paragraph marks that paragraph with
// `doc-placeholder`; the style sheet puts the hint text in front of it.
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

export const emptyPlaceholderKey = new PluginKey<DecorationSet>('vantorel-empty-placeholder');

export function placeholderDecorations(doc: PMNode): DecorationSet {
  const only = doc.childCount === 1 ? doc.firstChild : null;
  if (!only || only.type.name !== 'paragraph' || only.content.size > 0) return DecorationSet.empty;
  return DecorationSet.create(doc, [Decoration.node(0, only.nodeSize, { class: 'doc-placeholder' })]);
}

export const emptyPlaceholderPlugin = $prose(
  () =>
    new Plugin<DecorationSet>({
      key: emptyPlaceholderKey,
      state: {
        init: (_config, state) => placeholderDecorations(state.doc),
        apply: (tr, prev) => (tr.docChanged ? placeholderDecorations(tr.doc) : prev),
      },
      props: {
        decorations(state) {
          return emptyPlaceholderKey.getState(state);
        },
      },
    }),
);
