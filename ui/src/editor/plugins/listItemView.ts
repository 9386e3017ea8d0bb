// List items, with a working check box on task items. A click on the box
// flips the item's `checked` in one edit; the Markdown then has "x" or a space
// in the item's brackets. The box keeps the focus in the editor.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { EditorView, NodeView, NodeViewConstructor, ViewMutationRecord } from '@milkdown/kit/prose/view';
import { ownNodeView } from './ownNodeView';

function isTask(node: PMNode): boolean {
  return node.attrs.checked != null;
}

export class ListItemView implements NodeView {
  readonly dom: HTMLLIElement;
  readonly contentDOM: HTMLDivElement;
  private readonly checkbox: HTMLInputElement | null = null;

  constructor(
    private node: PMNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.dom = document.createElement('li');
    this.contentDOM = document.createElement('div');
    this.contentDOM.className = 'task-content';
    this.contentDOM.style.display = 'contents';
    if (isTask(node)) {
      this.dom.className = 'task-item';
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.className = 'task-checkbox';
      box.contentEditable = 'false';
      box.addEventListener('mousedown', (e) => e.preventDefault());
      box.addEventListener('click', this.onClick);
      this.checkbox = box;
      this.dom.append(box);
    }
    this.dom.append(this.contentDOM);
    this.showAttrs();
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type || isTask(node) !== isTask(this.node)) return false;
    this.node = node;
    this.showAttrs();
    return true;
  }

  stopEvent(e: Event): boolean {
    return this.checkbox !== null && e.target === this.checkbox;
  }

  ignoreMutation(m: ViewMutationRecord): boolean {
    if (m.type === 'selection') return false;
    if (m.target === this.checkbox) return true;
    return m.type === 'attributes' && m.target === this.dom;
  }

  private showAttrs(): void {
    const { label, listType, spread, checked } = this.node.attrs as {
      label?: string | null;
      listType?: string | null;
      spread?: boolean | null;
      checked?: boolean | null;
    };
    const li = this.dom;
    li.dataset.itemType = checked != null ? 'task' : 'list';
    if (label != null) li.dataset.label = label;
    else delete li.dataset.label;
    if (listType != null) li.dataset.listType = listType;
    if (spread != null) li.dataset.spread = String(spread);
    if (this.checkbox) {
      this.checkbox.checked = !!checked;
      li.dataset.checked = checked ? 'true' : 'false';
    }
  }

  private readonly onClick = (): void => {
    const box = this.checkbox!;
    const pos = this.getPos();
    const node = pos === undefined ? null : this.view.state.doc.nodeAt(pos);
    if (pos === undefined || !node || node.type !== this.node.type || !isTask(node)) {
      box.checked = !!this.node.attrs.checked;
      return;
    }
    this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, checked: !node.attrs.checked }));
    // The box never takes the focus; when it was elsewhere (a tab just
    // chosen), the editor takes it, so the next keys go to the document.
    if (!this.view.hasFocus()) this.view.focus();
    // The box shows the item's state, whatever the click did to it.
    box.checked = !!this.node.attrs.checked;
  };
}

/** The view of one list item (task items get their check box). */
export const listItemView: NodeViewConstructor = (node, view, getPos) => new ListItemView(node, view, getPos);

export const listItemViewPlugin: MilkdownPlugin[] = [ownNodeView('list_item', () => listItemView)];
