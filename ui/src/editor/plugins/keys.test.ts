// @vitest-environment jsdom
// Tab in code blocks and tables and Enter after a selected image, sent
// through the editor's own key handling; checked in the document and in the
// Markdown the editor writes.
import { describe, expect, it } from 'vitest';
import { NodeSelection, TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { viewOf, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { destroyEditorsAfterEach, load } from '../wysiwyg/testEditors';
import { isInTableCell, isLastTableCell } from './tableTab';
import { blocks, cursorAt, posOf, press } from './testKit';

destroyEditorsAfterEach();

let editor: Editor;

describe('Tab in a code block', () => {
  const code = 'abc\n def\n   ghi\njkl';
  /** Selection by offsets into the code text. */
  async function codeEditor(from: number, to = from): Promise<EditorView> {
    const view = viewOf((editor = await load('```\n' + code + '\n```\n\nafter')));
    const start = 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, start + from, start + to)));
    return view;
  }
  const line = (n: number) => code.split('\n').slice(0, n).join('\n').length + (n > 0 ? 1 : 0);

  // [case, shift, from, to, code after]
  const cases: [string, boolean, number, number, string][] = [
    ['Tab indents the cursor line by two spaces', false, 2, 2, '  abc\n def\n   ghi\njkl'],
    ['Tab at a line start indents that line', false, line(3), line(3), 'abc\n def\n   ghi\n  jkl'],
    ['Shift+Tab removes the one leading space', true, line(1) + 2, line(1) + 2, 'abc\ndef\n   ghi\njkl'],
    ['Shift+Tab removes two of three spaces', true, line(2) + 4, line(2) + 4, 'abc\n def\n ghi\njkl'],
    ['Shift+Tab on a line without spaces changes nothing', true, 1, 1, code],
    ['three lines ending at the start of a fourth indent three', false, 1, line(3), '  abc\n   def\n     ghi\njkl'],
    ['a selection ending inside the fourth line indents four', false, 1, line(3) + 1, '  abc\n   def\n     ghi\n  jkl'],
    ['Shift+Tab over all lines outdents each as it can', true, 0, code.length, 'abc\ndef\n ghi\njkl'],
  ];

  it.each(cases)('%s', async (_name, shift, from, to, after) => {
    const view = await codeEditor(from, to);
    const ev = press(view, 'Tab', { shiftKey: shift });
    expect(ev.defaultPrevented).toBe(true);
    expect(view.state.doc.firstChild!.textContent).toBe(after);
    expect(view.state.selection.$from.parent.type.name).toBe('code_block');
  });

  it('Shift+Tab as WebKitGTK sends it (no key name, key code 9) outdents', async () => {
    const view = await codeEditor(line(1) + 2);
    const ev = press(view, 'Unidentified', { keyCode: 9, shiftKey: true });
    expect(ev.defaultPrevented).toBe(true);
    expect(view.state.doc.firstChild!.textContent).toBe('abc\ndef\n   ghi\njkl');
  });

  it('the cursor moves with its line and the change is one Markdown edit', async () => {
    const view = await codeEditor(line(1) + 1);
    press(view, 'Tab');
    expect(view.state.selection.from).toBe(1 + line(1) + 3);
    expect(getMarkdown(editor)).toBe('```\nabc\n   def\n   ghi\njkl\n```\n\nafter\n');
  });

  it('Tab outside a code block is not taken by it', async () => {
    const view = cursorAt(await load('```\nx\n```\n\npara'), 'para', 2);
    press(view, 'Tab');
    expect(view.state.doc.firstChild!.textContent).toBe('x');
    expect(view.state.doc.lastChild!.textContent).toBe('pa  ra');
  });
});

describe('Tab in a table', () => {
  const table = '| a | b |\n| - | - |\n| c | d |\n\nafter';
  function cell(view: EditorView): string {
    return view.state.selection.$from.parent.textContent;
  }

  const webkitShiftTab = { key: 'Unidentified', keyCode: 9, shiftKey: true };
  it.each([
    ['Tab moves to the next cell', 'a', { key: 'Tab' }, 'b'],
    ['Tab moves to the next row', 'b', { key: 'Tab' }, 'c'],
    ['Shift+Tab moves back', 'c', { key: 'Tab', shiftKey: true }, 'b'],
    ['Shift+Tab as WebKitGTK sends it moves back', 'b', webkitShiftTab, 'a'],
    ['Shift+Tab as WebKitGTK sends it stays in the first cell, in the editor', 'a', webkitShiftTab, 'a'],
  ])('%s', async (_name, from, init, to) => {
    const view = cursorAt(await load(table), from, 1);
    expect(press(view, init.key, init).defaultPrevented).toBe(true);
    expect(cell(view)).toBe(to);
  });

  it('Tab in the last cell adds a row and moves into its first cell', async () => {
    const view = cursorAt((editor = await load(table)), 'd', 1);
    press(view, 'Tab');
    const $from = view.state.selection.$from;
    expect($from.node(-1).type.name).toBe('table_cell');
    expect($from.index(-2)).toBe(0);
    expect($from.index(-3)).toBe(2);
    expect(getMarkdown(editor)).toBe('| a | b |\n| - | - |\n| c | d |\n|   |   |\n\nafter\n');
  });

  it('Shift+Tab in the first cell leaves the cursor there and keeps the focus in the editor', async () => {
    const view = cursorAt((editor = await load(table)), 'a', 1);
    const before = view.state.selection;
    expect(press(view, 'Tab', { shiftKey: true }).defaultPrevented).toBe(true);
    expect(view.state.selection.eq(before)).toBe(true);
    expect(getMarkdown(editor)).toBe('| a | b |\n| - | - |\n| c | d |\n\nafter\n');
  });

  it('cell tests', async () => {
    const view = viewOf(await load(table));
    // [text, in a cell, in the last cell]
    for (const [text, inCell, last] of [
      ['a', true, false],
      ['c', true, false],
      ['d', true, true],
      ['after', false, false],
    ] as const) {
      const at = TextSelection.create(view.state.doc, posOf(view, text, 0));
      view.dispatch(view.state.tr.setSelection(at));
      expect([text, isInTableCell(view.state.selection), isLastTableCell(view.state)]).toEqual([text, inCell, last]);
    }
  });
});

describe('Enter after a selected image', () => {
  function selectImage(view: EditorView): void {
    let at = -1;
    view.state.doc.descendants((n, p) => {
      if (n.type.name === 'image' && at < 0) at = p;
    });
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, at)));
  }

  it.each([
    ['in a paragraph', 'see ![pic](a.png) here\n\nnext', 'see ![pic](a.png) here\n\n<br />\n\nnext\n'],
    ['in a list item', '- item ![pic](a.png)\n- two', '- item ![pic](a.png)\n\n  <br />\n\n- two\n'],
    ['in a quote', '> q ![pic](a.png)', '> q ![pic](a.png)\n>\n> <br />\n'],
  ])('%s: an empty paragraph opens below, the image stays', async (_name, md, written) => {
    const view = viewOf((editor = await load(md)));
    selectImage(view);
    const ev = press(view, 'Enter');
    expect(ev.defaultPrevented).toBe(true);
    const $from = view.state.selection.$from;
    expect($from.parent.type.name).toBe('paragraph');
    expect($from.parent.content.size).toBe(0);
    expect($from.index(-1)).toBe(view.state.doc.resolve($from.before()).index());
    expect(getMarkdown(editor)).toBe(written);
  });

  it('in a table cell, which holds one paragraph, it leaves the key alone and the image stays in its cell', async () => {
    const view = viewOf((editor = await load('| h |\n| - |\n| ![pic](a.png) |')));
    selectImage(view);
    press(view, 'Enter');
    view.state.doc.check();
    expect(getMarkdown(editor)).toBe('| h             |\n| ------------- |\n| ![pic](a.png) |\n');
    const cell = view.state.doc.firstChild!.lastChild!.firstChild!;
    expect(cell.childCount).toBe(1);
    // The kit's own Enter in a table goes on below the table.
    expect(view.state.selection).toBeInstanceOf(TextSelection);
    expect(view.state.selection.$from.parent.inlineContent).toBe(true);
    expect(blocks(view)).toEqual(['table:h', 'paragraph:']);
  });

  it('Shift+Enter, a modifier or a composing key is not taken', async () => {
    for (const init of [{ shiftKey: true }, { ctrlKey: true }, { keyCode: 229 }, { isComposing: true }]) {
      const view = viewOf(await load('x ![pic](a.png)'));
      // Nothing after this plugin may act, so what the plugin does is all that shows.
      view.setProps({ handleKeyDown: () => true });
      selectImage(view);
      let reachedPage = false;
      document.body.addEventListener('keydown', () => (reachedPage = true), { once: true });
      press(view, 'Enter', init);
      expect([init, blocks(view)]).toEqual([init, ['paragraph:x ']]);
      expect(reachedPage).toBe(true);
    }
    const view = viewOf(await load('x ![pic](a.png)'));
    view.setProps({ handleKeyDown: () => true });
    selectImage(view);
    press(view, 'Enter');
    expect(blocks(view)).toEqual(['paragraph:x ', 'paragraph:']);
  });
});
