// @vitest-environment jsdom
// Focus mode's dimmed blocks, the empty-document placeholder and plain
// paste, in real editors, read from the page the editor draws.
import { afterEach, describe, expect, it } from 'vitest';
import { NodeSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { viewOf } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { destroyEditorsAfterEach, load } from '../wysiwyg/testEditors';
import { refreshFocusMode, setFocusModeEnabled } from './focusMode';
import { plainLinesOf } from './plainPaste';
import { blocks, cursorAt, posOf, select } from './testKit';

destroyEditorsAfterEach();

/** For each top-level block as drawn: its text, with "~" in front when dimmed. */
function dimmed(view: EditorView): string[] {
  return [...view.dom.children].map((el) => (el.classList.contains('focus-dim') ? '~' : '') + (el.textContent ?? ''));
}

describe('focus mode', () => {
  afterEach(() => setFocusModeEnabled(false));
  const md = '# Title\n\npara one\n\n- item 1\n- item 2\n\n> quote';

  it('dims every top-level block but the one with the cursor; a list stays whole', async () => {
    const view = cursorAt(await load(md), 'item 2', 2);
    expect(dimmed(view)).toEqual(['Title', 'para one', 'item 1item 2', 'quote']);
    setFocusModeEnabled(true);
    refreshFocusMode(view);
    expect(dimmed(view)).toEqual(['~Title', '~para one', 'item 1item 2', '~quote']);
    // Typing in the active block keeps the same block active.
    view.dispatch(view.state.tr.insertText('xx', posOf(view, 'item 2')));
    view.dispatch(view.state.tr.insertText('yy', posOf(view, 'para one')));
    select(view, posOf(view, 'item 2xx'));
    expect(dimmed(view)).toEqual(['~Title', '~para oneyy', 'item 1item 2xx', '~quote']);
    // Moving to another block moves the light.
    select(view, posOf(view, 'quote', 1));
    expect(dimmed(view)).toEqual(['~Title', '~para oneyy', '~item 1item 2xx', '> quote']);
    // A block added before the active one gets its dim.
    view.dispatch(view.state.tr.insert(0, view.state.schema.nodes.paragraph.create(null, view.state.schema.text('new'))));
    expect(dimmed(view)).toEqual(['~new', '~Title', '~para oneyy', '~item 1item 2xx', '> quote']);
    // More of the document arriving at its end.
    const end = view.state.doc.content.size;
    view.dispatch(view.state.tr.insert(end, view.state.schema.nodes.paragraph.create(null, view.state.schema.text('more'))));
    expect(dimmed(view)).toEqual(['~new', '~Title', '~para oneyy', '~item 1item 2xx', '> quote', '~more']);
    setFocusModeEnabled(false);
    refreshFocusMode(view);
    expect(dimmed(view)).toEqual(['new', 'Title', 'para oneyy', 'item 1item 2xx', '> quote', 'more']);
  });

  it('a selected top-level block is the active one', async () => {
    const view = viewOf(await load(md));
    setFocusModeEnabled(true);
    let list = -1;
    view.state.doc.forEach((n, p) => void (n.type.name === 'bullet_list' && (list = p)));
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, list)));
    expect(dimmed(view)).toEqual(['~Title', '~para one', 'item 1item 2', '~quote']);
  });

  it('the flag is shared by every editor and read on its next change', async () => {
    const a = cursorAt(await load('one\n\ntwo'), 'one', 1);
    const b = cursorAt(await load('three\n\nfour'), 'four', 1);
    setFocusModeEnabled(true);
    refreshFocusMode(a);
    select(b, posOf(b, 'four', 2));
    expect([dimmed(a), dimmed(b)]).toEqual([
      ['one', '~two'],
      ['~three', 'four'],
    ]);
  });

  it('editing never changes the Markdown', async () => {
    const e = await load(md);
    const view = cursorAt(e, 'para', 2);
    setFocusModeEnabled(true);
    refreshFocusMode(view);
    expect(getMarkdown(e)).toBe('# Title\n\npara one\n\n- item 1\n- item 2\n\n> quote\n');
  });
});

describe('empty placeholder', () => {
  const placeholders = (view: EditorView) => view.dom.querySelectorAll('.doc-placeholder').length;

  it.each([
    ['an empty document', '', 1],
    ['one paragraph with text', 'a', 0],
    ['an empty heading', '#', 0],
    ['two blocks', 'a\n\nb', 0],
  ])('%s', async (_name, md, count) => {
    expect(placeholders(viewOf(await load(md)))).toBe(count);
  });

  it('typing one character removes it; deleting it brings it back', async () => {
    const view = viewOf(await load(''));
    view.dispatch(view.state.tr.insertText('字', 1));
    expect(placeholders(view)).toBe(0);
    view.dispatch(view.state.tr.delete(1, 2));
    expect(placeholders(view)).toBe(1);
  });
});

describe('plain paste', () => {
  interface Clip {
    text?: string;
    html?: string;
    files?: number;
  }
  function clipboard(c: Clip | null): DataTransfer | null {
    if (!c) return null;
    return {
      files: { length: c.files ?? 0 },
      getData: (type: string) => (type === 'text/plain' ? (c.text ?? '') : type === 'text/html' ? (c.html ?? '') : ''),
    } as unknown as DataTransfer;
  }
  function paste(view: EditorView, c: Clip): Event {
    const ev = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(ev, 'clipboardData', { value: clipboard(c) });
    view.dom.dispatchEvent(ev);
    return ev;
  }

  it.each([
    ['no clipboard data', null, null],
    ['empty text', { text: '' }, null],
    ['one line', { text: '**x**' }, null],
    ['two lines', { text: 'a\nb' }, 'a\nb'],
    ['a carriage return alone is a line break', { text: 'a\rb' }, 'a\rb'],
    ['with HTML', { text: 'a\nb', html: '<p>a</p>' }, null],
    ['with files', { text: 'a\nb', files: 1 }, null],
  ] as [string, Clip | null, string | null][])('the plugin takes: %s', (_name, c, taken) => {
    expect(plainLinesOf(clipboard(c))).toBe(taken);
  });

  it.each([
    ['two lines of Markdown stay literal', { text: '# not a heading\n**not bold**' }, ['paragraph:# not a heading', 'paragraph:**not bold**'], '\\# not a heading\n\n\\*\\*not bold\\*\\*\n'],
    ['CRLF lines and a trailing line break', { text: 'a *b*\r\nc\r\n' }, ['paragraph:a *b*', 'paragraph:c'], 'a \\*b\\*\n\nc\n'],
    ['one line is read as Markdown', { text: '**bold** and `code`' }, ['paragraph:bold and code'], '**bold** and `code`\n'],
    ['HTML is inserted by the clipboard plugin', { text: 'x\ny', html: '<p><strong>h</strong></p>' }, ['paragraph:h'], '**h**\n'],
  ] as [string, Clip, string[], string][])('%s', async (_name, c, doc, written) => {
    const e = await load('');
    const view = viewOf(e);
    view.focus();
    paste(view, c);
    expect(blocks(view)).toEqual(doc);
    expect(getMarkdown(e)).toBe(written);
  });

  it('into a code block the lines stay in the block', async () => {
    const e = await load('```\n\n```');
    const view = viewOf(e);
    select(view, 1);
    paste(view, { text: '# a\n# b' });
    expect(blocks(view)).toEqual(['code_block:# a\n# b']);
  });
});
