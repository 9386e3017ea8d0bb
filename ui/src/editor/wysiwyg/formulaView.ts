// Formulas written and edited in place. A formula shows its KaTeX drawing;
// a click on it (or Enter while it is selected) opens a small source field
// over it: the drawing follows what is typed, Enter or leaving the field
// keeps the source, Escape puts the source back as it was. A formula block
// made by typing "$$" opens its field at once, so the formula is typed right
// after it was made.
//
// Every keystroke in the field goes into the document at once (so a save, a
// mode switch or any flow that takes the tab's text sees what was typed);
// Escape restores the source the field opened with.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { NodeSelection, Plugin, Selection, TextSelection, type Transaction } from '@milkdown/kit/prose/state';
import type { EditorView, NodeView, NodeViewConstructor } from '@milkdown/kit/prose/view';
import { $prose, $shortcut } from '@milkdown/kit/utils';
import { ownNodeView } from '../plugins/ownNodeView';
import { openFormulaKey } from './formulaMeta';
import { EMPTY_FORMULA_TEXT, renderFormula } from './math';

export const FORMULA_TYPES = new Set(['math_inline', 'math_block']);

const views = new WeakMap<Element, FormulaView>();

class FormulaView implements NodeView {
  readonly dom: HTMLElement;
  private readonly drawing: HTMLElement;
  private field: HTMLInputElement | HTMLTextAreaElement | null = null;
  /** The source the field opened with (Escape goes back to it). */
  private original = '';
  private closing = false;

  constructor(
    private node: PMNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    const block = this.isBlock;
    this.dom = document.createElement(block ? 'div' : 'span');
    this.dom.dataset.type = node.type.name;
    this.dom.className = block ? 'math-block' : 'math-inline';
    this.drawing = document.createElement(block ? 'div' : 'span');
    this.drawing.className = 'math-drawing';
    this.dom.append(this.drawing);
    this.draw(this.value);
    this.dom.addEventListener('mousedown', this.onMouseDown);
    views.set(this.dom, this);
  }

  private get isBlock(): boolean {
    return this.node.type.name === 'math_block';
  }

  private get value(): string {
    return String(this.node.attrs.value ?? '');
  }

  private draw(value: string): void {
    this.dom.dataset.value = value;
    const empty = value.trim() === '';
    this.dom.classList.toggle('math-empty', empty);
    if (empty) this.drawing.textContent = this.isBlock ? EMPTY_FORMULA_TEXT : '$';
    else renderFormula(this.drawing, value, this.isBlock);
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type) return false;
    const changed = node.attrs.value !== this.node.attrs.value;
    this.node = node;
    if (changed) this.draw(this.value);
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('ProseMirror-selectednode');
  }

  deselectNode(): void {
    this.dom.classList.remove('ProseMirror-selectednode');
  }

  // The field is the formula's own, and a press on the formula opens it:
  // the editor leaves those events and the changes inside alone.
  stopEvent(e: Event): boolean {
    if (!(e.target instanceof Node)) return false;
    if (this.field?.contains(e.target)) return true;
    return this.view.editable && /^(mouse|click|dblclick)/.test(e.type);
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.dom.removeEventListener('mousedown', this.onMouseDown);
    this.field = null;
    views.delete(this.dom);
  }

  get editing(): boolean {
    return this.field !== null;
  }

  private readonly onMouseDown = (e: MouseEvent): void => {
    if (e.button !== 0 || this.field) return;
    if (!this.view.editable) return;
    e.preventDefault();
    this.open();
  };

  /** Opens the source field over the formula and gives it the keyboard. */
  open(): void {
    if (this.field) return;
    this.original = this.value;
    const field = this.isBlock ? document.createElement('textarea') : document.createElement('input');
    field.className = 'math-source';
    field.value = this.original;
    field.spellcheck = false;
    field.setAttribute('aria-label', '公式源码');
    if (field instanceof HTMLTextAreaElement) field.rows = Math.max(2, this.original.split('\n').length);
    else field.size = Math.max(8, this.original.length + 2);
    field.addEventListener('input', this.onInput);
    (field as HTMLElement).addEventListener('keydown', this.onKeyDown);
    field.addEventListener('blur', this.onBlur);
    this.field = field;
    this.dom.classList.add('math-editing');
    this.dom.append(field);
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }

  private setValue(value: string, tr: Transaction = this.view.state.tr): Transaction | null {
    const pos = this.getPos();
    if (pos === undefined) return null;
    const node = tr.doc.nodeAt(pos);
    if (!node || node.type !== this.node.type) return null;
    if (node.attrs.value !== value) tr.setNodeMarkup(pos, undefined, { ...node.attrs, value });
    return tr;
  }

  private readonly onInput = (): void => {
    const field = this.field;
    if (!field) return;
    if (field instanceof HTMLInputElement) field.size = Math.max(8, field.value.length + 2);
    else field.rows = Math.max(2, field.value.split('\n').length);
    const tr = this.setValue(field.value);
    if (tr?.docChanged) this.view.dispatch(tr);
  };

  private readonly onKeyDown = (e: KeyboardEvent): void => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      this.close('revert');
    } else if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      this.close('after');
    }
  };

  private readonly onBlur = (): void => {
    if (!this.closing) this.close('keep');
  };

  /**
   * Closes the field. "after": the cursor goes right after the formula;
   * "revert": the source goes back to what it was and the formula stays
   * selected; "keep" (the focus went elsewhere): the selection is left to
   * whatever took the focus.
   */
  close(how: 'after' | 'revert' | 'keep'): void {
    const field = this.field;
    if (!field) return;
    this.closing = true;
    this.field = null;
    field.removeEventListener('input', this.onInput);
    (field as HTMLElement).removeEventListener('keydown', this.onKeyDown);
    field.removeEventListener('blur', this.onBlur);
    field.remove();
    this.dom.classList.remove('math-editing');
    this.closing = false;
    if (!this.view.dom.isConnected) return;
    let tr = this.setValue(how === 'revert' ? this.original : field.value);
    const pos = this.getPos();
    if (tr && pos !== undefined && how !== 'keep') {
      const node = tr.doc.nodeAt(pos);
      if (node) {
        tr = tr.setSelection(
          how === 'revert' ? NodeSelection.create(tr.doc, pos) : cursorAfter(tr, pos + node.nodeSize),
        );
      }
      this.view.dispatch(tr.scrollIntoView());
      this.view.focus();
    } else if (tr?.docChanged) {
      this.view.dispatch(tr);
    }
  }
}

/** A text cursor right after the formula: in its line, or in the line below a block (made when there is none). */
function cursorAfter(tr: Transaction, after: number): Selection {
  const $after = tr.doc.resolve(after);
  if ($after.parent.inlineContent) return TextSelection.create(tr.doc, after);
  const next = $after.nodeAfter;
  if (next?.isTextblock) return TextSelection.create(tr.doc, after + 1);
  const paragraph = tr.doc.type.schema.nodes.paragraph;
  if (paragraph && $after.parent.canReplaceWith($after.index(), $after.index(), paragraph)) {
    tr.insert(after, paragraph.create());
    return TextSelection.create(tr.doc, after + 1);
  }
  return Selection.near(tr.doc.resolve(after), 1);
}

const formulaView: NodeViewConstructor = (node, view, getPos) => new FormulaView(node, view, getPos);

function viewAt(view: EditorView, pos: number): FormulaView | null {
  const dom = view.nodeDOM(pos);
  return dom instanceof Element ? views.get(dom) ?? null : null;
}

const openFormulaPlugin = $prose(
  () =>
    new Plugin<number>({
      key: openFormulaKey,
      state: {
        init: () => -1,
        apply: (tr) => (tr.getMeta(openFormulaKey) as number | undefined) ?? -1,
      },
      view: () => ({
        update: (view, prev) => {
          const pos = openFormulaKey.getState(view.state) ?? -1;
          if (pos >= 0 && pos !== openFormulaKey.getState(prev)) viewAt(view, pos)?.open();
        },
      }),
    }),
);

// Enter with a formula selected opens its field.
const openSelectedFormula = $shortcut(() => ({
  Enter: {
    key: 'Enter',
    priority: 80,
    onRun: () => (state, _dispatch, view) => {
      const sel = state.selection;
      if (!(sel instanceof NodeSelection) || !FORMULA_TYPES.has(sel.node.type.name) || !view) return false;
      const v = viewAt(view, sel.from);
      if (!v) return false;
      v.open();
      return true;
    },
  },
}));

/** The formula views and their keys, to `use` after the math plugin. */
export const formulaViews: MilkdownPlugin[] = [
  ownNodeView('math_inline', () => formulaView),
  ownNodeView('math_block', () => formulaView),
  openFormulaPlugin,
  openSelectedFormula,
].flat();
