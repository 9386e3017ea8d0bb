// @vitest-environment jsdom
// The way out of a code block or a table that ends the document, through the
// editor's own key handling (jsdom draws no lines, so whether the cursor is
// on the last drawn line is given to ArrowDown's rule).
import { describe, expect, it } from 'vitest';
import type { Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { destroyEditorsAfterEach, load } from '../wysiwyg/testEditors';
import { leaveDownward } from './leaveLastBlock';
import { blocks, cursorAt, press } from './testKit';

destroyEditorsAfterEach();

let editor: Editor;

describe('ArrowDown at the end of the document', () => {
  // [case, markdown, cursor after this text, leaves, markdown after] (an empty
  // paragraph at the end is not written)
  const cases: [string, string, string, boolean, string][] = [
    ['last line of a last code block', 'p\n\n```js\nlet a;\nlet b;\n```', 'let b;', true, 'p\n\n```js\nlet a;\nlet b;\n```\n'],
    ['first line of a last code block', 'p\n\n```js\nlet a;\nlet b;\n```', 'let a', false, 'p\n\n```js\nlet a;\nlet b;\n```\n'],
    ['code block with a paragraph below', '```\nx\n```\n\nnext', 'x', false, '```\nx\n```\n\nnext\n'],
    ['last row of a last table', '| h |\n| - |\n| a |\n| b |', 'b', true, '| h |\n| - |\n| a |\n| b |\n'],
    ['an upper row of a last table', '| h |\n| - |\n| a |\n| b |', 'a', false, '| h |\n| - |\n| a |\n| b |\n'],
    ['a table with a paragraph below', '| h |\n| - |\n| a |\n\nnext', 'a', false, '| h |\n| - |\n| a |\n\nnext\n'],
    ['a last paragraph', 'one\n\ntwo', 'two', false, 'one\n\ntwo\n'],
  ];

  it.each(cases)('%s', async (_name, md, at, leaves, written) => {
    const view = cursorAt((editor = await load(md)), at);
    expect(leaveDownward(view, () => true)).toBe(leaves);
    if (leaves) {
      expect(view.state.selection.$from.parent.type.name).toBe('paragraph');
      expect(view.state.selection.$from.parent.content.size).toBe(0);
      expect(view.state.selection.from).toBe(view.state.doc.content.size - 1);
    }
    expect(getMarkdown(editor)).toBe(written);
  });

  it('is not taken while the cursor is above the last drawn line', async () => {
    const view = cursorAt((editor = await load('```\nx\n```')), 'x');
    expect(leaveDownward(view, () => false)).toBe(false);
    expect(blocks(view)).toEqual(['code_block:x']);
  });
});

describe('Enter on the empty last line of a last code block', () => {
  // [case, markdown, cursor after this text, blocks after]
  const cases: [string, string, string, string[]][] = [
    ['empty last line: the line goes, a paragraph opens', '```\nab\n\n```', 'ab\n', ['code_block:ab', 'paragraph:']],
    ['a line with text: a new line as usual', '```\nab\n```', 'ab', ['code_block:ab\n']],
    ['a paragraph below: a new line as usual', '```\nab\n\n```\n\nnext', 'ab\n', ['code_block:ab\n\n', 'paragraph:next']],
  ];

  it.each(cases)('%s', async (_name, md, at, after) => {
    const view = cursorAt((editor = await load(md)), at);
    press(view, 'Enter');
    expect(blocks(view)).toEqual(after);
  });

  it('saves the block without the removed line', async () => {
    const view = cursorAt((editor = await load('```py\nab\n\n```')), 'ab\n');
    press(view, 'Enter');
    view.dispatch(view.state.tr.insertText('after'));
    expect(getMarkdown(editor)).toBe('```py\nab\n```\n\nafter\n');
  });
});
