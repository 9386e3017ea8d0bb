// @vitest-environment jsdom
// Blocks inserted into a real editor, Markdown shortcuts typed through the
// editor's own input handling, Enter in task items, and text typed at a
// link's end; each checked in the Markdown the editor writes.
import { describe, expect, it } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { CellSelection } from '@milkdown/kit/prose/tables';
import { editorCommands, insertMathBlock, insertMermaidBlock, undoCommand } from './editorCommands';
import { getMarkdown } from './markdownIO';
import { viewOf, type Editor } from './editorSetup';
import { destroyEditorsAfterEach, load } from './testEditors';
import { EMPTY_FORMULA_TEXT } from './math';

// jsdom lays nothing out and its ranges have no boxes; the editor asks for
// them when it scrolls the cursor into view (after an undo, say).
if (!Range.prototype.getClientRects) {
  const none = () => new DOMRect(0, 0, 0, 0);
  Range.prototype.getBoundingClientRect = none;
  Range.prototype.getClientRects = () => Object.assign([none()], { item: () => none() }) as unknown as DOMRectList;
}

destroyEditorsAfterEach();

/** Puts the cursor in the text `needle` at `offset` (default: its end). */
function cursorAt(e: Editor, needle: string, offset = needle.length): void {
  const view = viewOf(e);
  let pos = -1;
  view.state.doc.descendants((node, p) => {
    if (pos >= 0) return false;
    if (node.isText) {
      const i = node.text!.indexOf(needle);
      if (i >= 0) pos = p + i + offset;
    }
    return true;
  });
  if (pos < 0) throw new Error(`no text ${needle}`);
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
}

/** Types like the keyboard: each character through the editor's text-input handlers, Enter through its key handlers. */
function type(e: Editor, keys: string): void {
  const view = viewOf(e);
  for (const ch of keys) {
    if (ch === '\n') {
      const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
      const handled = view.someProp('handleKeyDown', (f) => f(view, event));
      expect(handled, 'Enter was handled').toBe(true);
      continue;
    }
    const { from, to } = view.state.selection;
    if (!view.someProp('handleTextInput', (f) => f(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)))) {
      view.dispatch(view.state.tr.insertText(ch, from, to));
    }
  }
}

describe('inserting a block leaves the cursor where typing goes on', () => {
  const cases: [string, string, (e: Editor) => void, string][] = [
    ['a formula at the end of a line goes below it', '第一行\n\n第二行', (e) => cursorAt(e, '第一行'), '第一行\n\n$$\nE = mc^2\n$$\n\nx\n\n第二行\n'],
    ['a formula on an empty line takes its place', 'a\n\nb', (e) => (cursorAt(e, 'a'), type(e, '\n')), 'a\n\n$$\nE = mc^2\n$$\n\nx\n\nb\n'],
    ['a formula in the middle of a line splits it', 'abcd', (e) => cursorAt(e, 'abcd', 2), 'ab\n\n$$\nE = mc^2\n$$\n\nxcd\n'],
    ['a formula at the start of a line goes above it', 'abcd', (e) => cursorAt(e, 'abcd', 0), '$$\nE = mc^2\n$$\n\nxabcd\n'],
    ['a formula at the end of the last line', 'end', (e) => cursorAt(e, 'end'), 'end\n\n$$\nE = mc^2\n$$\n\nx\n'],
  ];
  it.each(cases)('%s', async (_name, md, place, expected) => {
    const e = await load(md);
    place(e);
    insertMathBlock(e);
    type(e, 'x');
    expect(getMarkdown(e)).toBe(expected);
  });

  const others: [string, (e: Editor) => void, string][] = [
    ['a rule from the menu', (e) => editorCommands.hr(e), 'a\n\n***\n\nx\n\nb\n'],
    ['a diagram', (e) => insertMermaidBlock(e), 'a\n\n```mermaid\ngraph TD\n  A[开始] --> B[结束]\n```\n\nx\n\nb\n'],
  ];
  it.each(others)('%s at the end of a line goes below it', async (_name, insert, expected) => {
    const e = await load('a\n\nb');
    cursorAt(e, 'a');
    insert(e);
    type(e, 'x');
    expect(getMarkdown(e)).toBe(expected);
  });

  it('one undo takes the inserted formula and its new line away again', async () => {
    const e = await load('第一行\n\n第二行');
    cursorAt(e, '第一行');
    insertMathBlock(e);
    undoCommand(e);
    expect(getMarkdown(e)).toBe('第一行\n\n第二行\n');
  });

  const tables: [string, string, (e: Editor) => void, RegExp][] = [
    ['at the end of a line: below it', '表格前\n\n后', (e) => cursorAt(e, '表格前'), /^表格前\n\n\| A +\| +\| +\|\n\| :- +\| :- +\| :- +\|\n(\| +\| +\| +\|\n){2}\n后\n$/],
    ['in the middle of a line: between its halves', 'abcd', (e) => cursorAt(e, 'abcd', 2), /^ab\n\n\| A +\|[^\n]*\n(?:[^\n]*\n){3}\ncd\n$/],
    ['in a table cell: below that table', '| h |\n| - |\n| c |', (e) => cursorAt(e, 'c'), /^\| h \|\n\| - \|\n\| c \|\n\n\| A +\| +\| +\|\n/],
  ];
  it.each(tables)('a table %s, the cursor in its first cell', async (_name, md, place, expected) => {
    const e = await load(md);
    place(e);
    editorCommands.insertTable(e);
    type(e, 'A');
    expect(getMarkdown(e)).toMatch(expected);
  });

  it('with table cells selected, a new block goes below the table and the cells keep their text', async () => {
    for (const insert of [insertMathBlock, (e: Editor) => editorCommands.insertTable(e, 2, 1)]) {
      const e = await load('| h | i |\n| - | - |\n| c | d |');
      const view = viewOf(e);
      const cells: number[] = [];
      view.state.doc.descendants((n, p) => {
        if (n.type.name !== 'table_header' && n.type.name !== 'table_cell') return true;
        cells.push(p);
        return false;
      });
      view.dispatch(view.state.tr.setSelection(CellSelection.create(view.state.doc, cells[0], cells[3])));
      insert(e);
      expect(getMarkdown(e)).toMatch(/^\| h \| i \|\n\| - \| - \|\n\| c \| d \|\n\n(\$\$|\| )/);
    }
  });

  it('a table inserted into a cell puts the cursor into the new table', async () => {
    const e = await load('| h |\n| - |\n| c |');
    cursorAt(e, 'c');
    editorCommands.insertTable(e, 2, 2);
    const { $from } = viewOf(e).state.selection;
    expect($from.node(1).type.name).toBe('table');
    expect($from.index(0)).toBe(1);
    expect($from.parent.type.name).toBe('paragraph');
    expect($from.node($from.depth - 1).type.name).toBe('table_header');
  });
});

describe('Markdown shortcuts for blocks', () => {
  // [name, document, cursor offset in its text (null: the end), keys, written]
  const cases: [string, string, number | null, string, string][] = [
    ['--- on a new line', 'a', null, '\n---x', 'a\n\n***\n\nx\n'],
    ['*** and Enter', 'a', null, '\n***\nx', 'a\n\n***\n\nx\n'],
    ['___ and a space', 'a', null, '\n___ x', 'a\n\n***\n\nx\n'],
    ['--- before the text of a line keeps that text below', 'abc', 0, '---x', '***\n\nxabc\n'],
    ['*** after text is no rule', 'a', null, '***\n', 'a\\*\\*\\*\n'],
    ['$$ and Enter', 'a', null, '\n$$\nx', 'a\n\n$$\n$$\n\nx\n'],
    ['$$ and a space', 'a', null, '\n$$ x', 'a\n\n$$\n$$\n\nx\n'],
  ];
  it.each(cases)('%s', async (_name, md, offset, keys, expected) => {
    const e = await load(md);
    cursorAt(e, md, offset ?? md.length);
    type(e, keys);
    expect(getMarkdown(e)).toBe(expected);
  });

  it('an empty formula shows a placeholder', async () => {
    const e = await load('a');
    cursorAt(e, 'a');
    type(e, '\n$$\n');
    const block = viewOf(e).dom.querySelector('.math-block')!;
    expect(block.classList.contains('math-empty')).toBe(true);
    expect(block.textContent).toBe(EMPTY_FORMULA_TEXT);
    expect(block.querySelector('.katex')).toBeNull();
  });
});

describe('Enter in a task item', () => {
  const cases: [string, string, number | null, string, string][] = [
    ['at the end of a done item: a new open item', '- [x] done', null, 'n', '- [x] done\n- [ ] n\n'],
    ['at the end of an open item', '- [ ] open', null, 'n', '- [ ] open\n- [ ] n\n'],
    ['in the middle of a done item: its end moves to a new open item', '- [x] done', 2, '', '- [x] do\n- [ ] ne\n'],
    ['in an ordered task list', '1. [x] one', null, 'n', '1. [x] one\n2. [ ] n\n'],
    ['in a plain list nothing becomes a task', '- plain', null, 'n', '- plain\n- n\n'],
    ['twice ends the list', '- [x] a', null, '\np', '- [x] a\n\np\n'],
  ];
  it.each(cases)('%s', async (_name, md, offset, typed, expected) => {
    const e = await load(md);
    const text = md.replace(/^(- |1\. )(\[.\] )?/, '');
    cursorAt(e, text, offset ?? text.length);
    type(e, '\n' + typed);
    expect(getMarkdown(e)).toBe(expected);
  });

  it('at the start of a done item: the new, empty item above is open and the cursor stays on the done one', async () => {
    const e = await load('- [x] done');
    cursorAt(e, 'done', 0);
    type(e, '\n');
    const { state } = viewOf(e);
    const items: [string, unknown][] = [];
    state.doc.descendants((n) => (n.type.name === 'list_item' ? (items.push([n.textContent, n.attrs.checked]), false) : true));
    expect(items).toEqual([['', false], ['done', true]]);
    expect(state.selection.$from.node(-1).textContent).toBe('done');
  });
});

describe('text typed at a link', () => {
  const cases: [string, string, string, number | null, string, string][] = [
    ['after a link stays plain', '[the site](https://example.com)', 'the site', null, ' for details.', '[the site](https://example.com) for details.\n'],
    ['after a bare address stays plain', 'https://bare.example.com/path', 'path', null, ' X', '<https://bare.example.com/path> X\n'],
    ['inside a link is link text', '[the site](https://example.com)', 'the site', 3, 'X', '[theX site](https://example.com)\n'],
  ];
  it.each(cases)('%s', async (_name, md, needle, offset, typed, expected) => {
    const e = await load(md);
    cursorAt(e, needle, offset ?? needle.length);
    type(e, typed);
    expect(getMarkdown(e)).toBe(expected);
  });
});
