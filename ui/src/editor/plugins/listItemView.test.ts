// @vitest-environment jsdom
// List items in a real editor: the task check box flips its item in the
// Markdown the editor writes and nothing else; an item that is gone leaves
// the box as it was.
import { describe, expect, it } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { undoCommand } from '../wysiwyg/editorCommands';
import { viewOf, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { destroyEditorsAfterEach, load } from '../wysiwyg/testEditors';
import './registerNodeViews';

if (!Range.prototype.getClientRects) {
  const none = () => new DOMRect(0, 0, 0, 0);
  Range.prototype.getBoundingClientRect = none;
  Range.prototype.getClientRects = () => Object.assign([none()], { item: () => none() }) as unknown as DOMRectList;
}

destroyEditorsAfterEach();

const DOC = [
  '# Plan',
  '',
  '- [ ] write',
  '- [x] test',
  '  - [ ] nested',
  '',
  '1. one',
  '2. two',
  '',
  '| a | b |',
  '| - | - |',
  '| 1 | 2 |',
  '',
].join('\n');

function boxes(e: Editor): HTMLInputElement[] {
  return [...viewOf(e).dom.querySelectorAll<HTMLInputElement>('input.task-checkbox')];
}

function click(box: HTMLInputElement): void {
  const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
  box.dispatchEvent(down);
  expect(down.defaultPrevented).toBe(true);
  box.click();
}

describe('task list items', () => {
  it('draws task and ordinary items with their data attributes', async () => {
    const e = await load(DOC);
    const items = [...viewOf(e).dom.querySelectorAll('li')];
    const seen = items.map((li) => ({
      type: li.dataset.itemType,
      listType: li.dataset.listType,
      label: li.dataset.label,
      checked: li.dataset.checked,
      task: li.classList.contains('task-item'),
      box: li.firstElementChild?.className,
      content: li.lastElementChild?.className,
    }));
    expect(seen).toEqual([
      { type: 'task', listType: 'bullet', label: '•', checked: 'false', task: true, box: 'task-checkbox', content: 'task-content' },
      { type: 'task', listType: 'bullet', label: '•', checked: 'true', task: true, box: 'task-checkbox', content: 'task-content' },
      { type: 'task', listType: 'bullet', label: '•', checked: 'false', task: true, box: 'task-checkbox', content: 'task-content' },
      { type: 'list', listType: 'ordered', label: '1.', checked: undefined, task: false, box: 'task-content', content: 'task-content' },
      { type: 'list', listType: 'ordered', label: '2.', checked: undefined, task: false, box: 'task-content', content: 'task-content' },
    ]);
    expect(boxes(e).map((b) => b.checked)).toEqual([false, true, false]);
    const content = items[0].querySelector<HTMLElement>('.task-content')!;
    expect(content.style.display).toBe('contents');
  });

  it.each([
    [0, true, DOC.replace('- [ ] write', '- [x] write')],
    [1, false, DOC.replace('- [x] test', '- [ ] test')],
    [2, true, DOC.replace('  - [ ] nested', '  - [x] nested')],
  ])('a click on box %d (now %s) changes its brackets and nothing else, as one undo step', async (index, checked, expected) => {
    const e = await load(DOC);
    expect(getMarkdown(e)).toBe(DOC);
    const view = viewOf(e);
    const before = view.state.doc;
    click(boxes(e)[index]);
    expect(getMarkdown(e)).toBe(expected);
    const box = boxes(e)[index];
    expect([box.checked, box.closest('li')!.dataset.checked]).toEqual([checked, String(checked)]);
    // Blocks the click did not touch are the same nodes (their written text is kept).
    expect(view.state.doc.child(0)).toBe(before.child(0));
    expect(view.state.doc.child(2)).toBe(before.child(2));
    undoCommand(e);
    expect(getMarkdown(e)).toBe(DOC);
    expect(boxes(e)[index].checked).toBe(!checked);
  });

  it('a box clicked after its item vanished returns to the item state', async () => {
    const e = await load('- [ ] gone\n');
    const view = viewOf(e);
    const box = boxes(e)[0];
    view.dispatch(view.state.tr.delete(0, view.state.doc.content.size));
    expect(box.isConnected).toBe(false);
    box.click();
    expect(box.checked).toBe(false);
    expect(view.state.doc.textContent).toBe('');
  });

  it('a box whose item does not take the edit shows the item state again', async () => {
    const e = await load('- [ ] locked\n');
    const view = viewOf(e);
    const kept = view.props.dispatchTransaction;
    view.setProps({ dispatchTransaction: () => {} });
    boxes(e)[0].click();
    view.setProps({ dispatchTransaction: kept });
    expect(boxes(e)[0].checked).toBe(false);
    expect(getMarkdown(e)).toBe('- [ ] locked\n');
  });

  it('turning an ordinary item into a task item redraws it with a box, and back', async () => {
    const e = await load('- plain\n');
    const view = viewOf(e);
    const li = view.dom.querySelector('li')!;
    view.dispatch(view.state.tr.setNodeAttribute(1, 'checked', true));
    const task = view.dom.querySelector('li')!;
    expect(task).not.toBe(li);
    expect([task.className, boxes(e).map((b) => b.checked)]).toEqual(['task-item', [true]]);
    expect(getMarkdown(e)).toBe('- [x] plain\n');
    view.dispatch(view.state.tr.setNodeAttribute(1, 'checked', null));
    expect(boxes(e)).toEqual([]);
    expect(view.dom.querySelector('li')!.dataset.itemType).toBe('list');
  });

  it('typing in a task item keeps the view and its box', async () => {
    const e = await load('- [x] ab\n');
    const view = viewOf(e);
    const li = view.dom.querySelector('li')!;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 4)).insertText('X'));
    expect(view.dom.querySelector('li')).toBe(li);
    expect(boxes(e)[0].checked).toBe(true);
    expect(getMarkdown(e)).toBe('- [x] aXb\n');
  });
});
