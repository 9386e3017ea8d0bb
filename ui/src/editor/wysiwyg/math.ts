// Formulas: `$…$` inline and `$$` blocks, read and written through remark-math
// and drawn with KaTeX (in the editor by the views of formulaView.ts). KaTeX runs with `trust` off and never throws on a bad
// formula (it shows the source in an error colour instead). An empty formula
// block shows a placeholder so that it can be seen and clicked.
import { $inputRule, $nodeSchema, $remark } from '@milkdown/kit/utils';
import { InputRule } from '@milkdown/kit/prose/inputrules';
import katex from 'katex';
import 'katex/dist/katex.min.css';
import remarkMath from 'remark-math';
import { blockFromShortcut } from './blockInsert';
import { openFormulaAfter } from './formulaMeta';
import './math.css';

/** What an empty formula block shows in place of a formula. */
export const EMPTY_FORMULA_TEXT = '空公式';

const KATEX_OPTIONS = { throwOnError: false, trust: false, strict: 'ignore' as const, output: 'htmlAndMathml' as const };

/** Renders a formula into the element; a failure shows the source as text. */
export function renderFormula(el: HTMLElement, value: string, displayMode: boolean): void {
  try {
    katex.render(value, el, { ...KATEX_OPTIONS, displayMode });
  } catch {
    el.textContent = value;
  }
}

export const remarkMathPlugin = $remark('remarkMath', () => remarkMath);

export const mathInlineSchema = $nodeSchema('math_inline', () => ({
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  attrs: { value: { default: '', validate: 'string' } },
  parseDOM: [
    {
      tag: 'span[data-type="math_inline"]',
      getAttrs: (dom) => ({ value: (dom as HTMLElement).dataset.value ?? '' }),
    },
  ],
  toDOM: (node) => {
    const el = document.createElement('span');
    el.dataset.type = 'math_inline';
    el.dataset.value = node.attrs.value as string;
    el.className = 'math-inline';
    renderFormula(el, node.attrs.value as string, false);
    return el;
  },
  parseMarkdown: {
    match: (node) => node.type === 'inlineMath',
    runner: (state, node, type) => {
      state.addNode(type, { value: String(node.value ?? '') });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'math_inline',
    runner: (state, node) => {
      state.addNode('inlineMath', undefined, node.attrs.value as string);
    },
  },
}));

export const mathBlockSchema = $nodeSchema('math_block', () => ({
  group: 'block',
  atom: true,
  defining: true,
  selectable: true,
  attrs: { value: { default: '', validate: 'string' } },
  parseDOM: [
    {
      tag: 'div[data-type="math_block"]',
      getAttrs: (dom) => ({ value: (dom as HTMLElement).dataset.value ?? '' }),
    },
  ],
  toDOM: (node) => {
    const el = document.createElement('div');
    el.dataset.type = 'math_block';
    el.dataset.value = node.attrs.value as string;
    el.className = 'math-block';
    const value = node.attrs.value as string;
    if (value.trim() === '') {
      el.classList.add('math-empty');
      el.textContent = EMPTY_FORMULA_TEXT;
    } else {
      renderFormula(el, value, true);
    }
    return el;
  },
  parseMarkdown: {
    match: (node) => node.type === 'math',
    runner: (state, node, type) => {
      state.addNode(type, { value: String(node.value ?? '') });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'math_block',
    runner: (state, node) => {
      state.addNode('math', undefined, node.attrs.value as string);
    },
  },
}));

/** Typing `$formula$` turns it into an inline formula. */
export const mathInlineInputRule = $inputRule(
  (ctx) =>
    new InputRule(/(?:^|[^$\\])(\$([^$\s](?:[^$]*[^$\s])?)\$)$/, (state, match, start, end) => {
      const [whole, withDollars, value] = match;
      if (!withDollars || !value) return null;
      const from = start + whole.length - withDollars.length;
      return state.tr.replaceWith(from, end, mathInlineSchema.type(ctx).create({ value }));
    }),
);

/**
 * Typing `$$` and a space or Enter in an otherwise empty paragraph makes an
 * empty formula block in its place, with the cursor on a line below it.
 */
export const mathBlockInputRule = $inputRule(
  (ctx) =>
    new InputRule(/^\$\$\s$/, (state, _match, start, end) => {
      const $start = state.doc.resolve(start);
      if ($start.depth < 1 || $start.parent.content.size !== end - start) return null;
      const type = mathBlockSchema.type(ctx);
      if (!$start.node(-1).canReplaceWith($start.index(-1), $start.indexAfter(-1), type)) return null;
      const tr = blockFromShortcut(state.tr, start, end, type.create({ value: '' }));
      if (!tr) return null;
      // The cursor went below the new block: the block is the node before its line.
      const $line = tr.selection.$from;
      const lineStart = $line.before($line.depth);
      const block = tr.doc.resolve(lineStart).nodeBefore;
      return block?.type === type ? openFormulaAfter(tr, lineStart - block.nodeSize) : tr;
    }),
);

export const math = [remarkMathPlugin, mathInlineSchema, mathBlockSchema, mathInlineInputRule, mathBlockInputRule].flat();
