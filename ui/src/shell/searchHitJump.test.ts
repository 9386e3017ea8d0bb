// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { viewOf } from '../editor/wysiwyg/editorSetup';
import { destroyEditorsAfterEach, load } from '../editor/wysiwyg/testEditors';
import { occurrenceIndexOfLine, selectOccurrence } from './searchHitJump';

destroyEditorsAfterEach();

// The hit's line of the Markdown text, found again in the editor's document.
const MD = [
  '# Notes about **Word**', // 1
  '', // 2
  'first word, then WORD again', // 3
  '', // 4
  '- a list with [a word](x) link', // 5
  '', // 6
  '| col | word |', // 7
  '| --- | --- |', // 8
  '| 1 | last word |', // 9
  '',
].join('\n');

describe('a search hit in the editor', () => {
  it.each([
    [1, 'Notes about Word'],
    [3, 'first word, then WORD again'],
    [5, 'a list with a word link'],
    [9, 'last word'],
  ])('line %i selects the occurrence in its block', async (line, block) => {
    const editor = await load(MD);
    const view = viewOf(editor);
    const k = occurrenceIndexOfLine(MD, 'word', line);
    expect(await selectOccurrence(view, 'word', k)).toBe(true);
    const { from, to, $from } = view.state.selection;
    expect(view.state.doc.textBetween(from, to).toLowerCase()).toBe('word');
    expect($from.parent.textContent).toBe(block);
  });

  it('counts the occurrences before the line without letter case', () => {
    expect([1, 2, 3, 4, 5, 7, 9, 10].map((line) => occurrenceIndexOfLine(MD, 'WORD', line))).toEqual([0, 1, 1, 3, 3, 4, 5, 6]);
  });

  it('a query the document does not hold as text selects nothing', async () => {
    const view = viewOf(await load('plain **text**\n'));
    const before = view.state.selection.toJSON();
    expect(await selectOccurrence(view, '**', 0)).toBe(false);
    expect(view.state.selection.toJSON()).toEqual(before);
  });

  it('a view that goes away before the jump is made is left alone', async () => {
    const view = viewOf(await load(MD));
    const jump = selectOccurrence(view, 'word', 0);
    view.destroy();
    expect(await jump).toBe(false);
  });
});
