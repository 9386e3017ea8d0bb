// @vitest-environment jsdom
// The update through the changed blocks, on a real windowed editor with every
// plugin: after each kind of change the editor's element is what the editor
// itself draws for the same state in a new view, and the changes that stay in
// their blocks (keys, marks, edits in far blocks, find's highlights) went
// that way rather than through every block.
import { describe, expect, it } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { createEditor, viewOf, type Editor } from '../wysiwyg/editorSetup';
import { editorCommands, undoCommand } from '../wysiwyg/editorCommands';
import { destroyEditorsAfterEach, keep } from '../wysiwyg/testEditors';
import { posOf } from '../plugins/testKit';
import { blockWindow, blockWindowKey, revealAround, STAND_IN } from './blockWindow';
import { createPaneHandle } from './handle';
import { initialFindState } from './handleFind';
import { topLevelUpdates } from './topLevelUpdate';
import '../editorModules';

destroyEditorsAfterEach();

const THRESHOLD = 4000;

function section(i: number): string {
  const kinds = [
    `## 第 ${i} 节`,
    `段落 ${i} with **bold** and *em* and \`code\` and [a link](http://e.x/${i})`,
    `- item ${i}\n- [ ] task ${i}\n  - nested ${i}`,
    `1. first ${i}\n2. second ${i}`,
    `> quote ${i}\n>\n> more ${i}`,
    '```js\nconst x = ' + i + ';\n```',
    `| a | b |\n| - | - |\n| ${i} | cell ${i} |`,
    '---',
  ];
  return kinds[i % kinds.length] + `\n\n段落尾 ${i} lorem ipsum dolor sit amet`;
}

const DOC = Array.from({ length: 160 }, (_, i) => section(i)).join('\n\n') + '\n';

async function windowed(): Promise<{ editor: Editor; view: EditorView }> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = keep(createEditor(root, DOC).use(blockWindow(THRESHOLD)));
  await editor.create();
  return { editor, view: viewOf(editor) };
}

// What is drawn, with each stand-in of a block not drawn written as a comment:
// which of them is an element goes by the block's index when its view was
// made, so a block that moved keeps the kind it had.
const STAND_IN_ELEMENT = new RegExp(`<div class="${STAND_IN}" contenteditable="false"></div>`, 'g');
const drawnNow = (view: EditorView): string => view.dom.innerHTML.replace(STAND_IN_ELEMENT, '<!---->');

// What the editor draws for the state when it draws every block anew (its
// node views given again, as new functions, make it build the whole view).
function drawnAnew(view: EditorView): string {
  const views = view.props.nodeViews ?? {};
  expect(Object.keys(views).length).toBeGreaterThan(0);
  const again = Object.fromEntries(Object.entries(views).map(([name, make]) => [name, (...a: Parameters<typeof make>) => make(...a)]));
  const before = view.dom.firstChild;
  view.setProps({ nodeViews: again as typeof views });
  // built anew, not updated
  expect(view.dom.firstChild).not.toBe(before);
  return drawnNow(view);
}

const cursor = (view: EditorView, needle: string, offset?: number) =>
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, posOf(view, needle, offset))).scrollIntoView());
const type = (view: EditorView, text: string) => view.dispatch(view.state.tr.insertText(text));

// The cursor is put first (at the given text) when a step names a place.
type Step = [
  name: string,
  change: (view: EditorView, editor: Editor) => void,
  through: 'changed blocks' | 'every block' | 'either',
  at?: [needle: string, offset?: number],
];

// In order, on one editor: each starts where the one before left the cursor.
const STEPS: Step[] = [
  ['a character typed in a paragraph', (v) => type(v, 'x'), 'changed blocks', ['段落尾 9 lorem']],
  ['another key in the same paragraph', (v) => type(v, '字'), 'changed blocks'],
  ['a character deleted', (v) => v.dispatch(v.state.tr.delete(v.state.selection.from - 1, v.state.selection.from)), 'changed blocks'],
  [
    'bold over a word',
    (v, e) => {
      const at = posOf(v, 'ipsum', 0);
      v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, at, at + 5)));
      editorCommands.bold(e);
    },
    'changed blocks',
  ],
  ['a key in a list item', (v) => type(v, 'y'), 'changed blocks', ['item 10']],
  ['a key in a task item', (v) => type(v, 'y'), 'changed blocks', ['task 10']],
  ['a key in a quote', (v) => type(v, 'q'), 'changed blocks', ['quote 12']],
  ['a key in a table cell', (v) => type(v, 'c'), 'changed blocks', ['cell 14']],
  ['a key in a code block', (v) => type(v, 'let '), 'changed blocks', ['const x = 13', 0]],
  [
    'text put in two drawn blocks at once',
    (v) => {
      const tr = v.state.tr;
      tr.insertText('A', posOf(v, '段落尾 8 lorem'));
      tr.insertText('B', tr.mapping.map(posOf(v, '段落尾 11 lorem')));
      v.dispatch(tr);
    },
    'changed blocks',
  ],
  ['the cursor into another block', (v) => cursor(v, '段落 9 with', 2), 'either'],
  ['a key beside a link', (v) => type(v, 'L'), 'changed blocks', ['a link']],
  ['a paragraph split (Enter)', (v) => v.dispatch(v.state.tr.split(v.state.selection.from)), 'every block'],
  ['two blocks joined', (v) => v.dispatch(v.state.tr.delete(posOf(v, '段落尾 10', 3), posOf(v, 'first 11', 2))), 'every block'],
  [
    'an edit in a block far from the window',
    (v) => {
      const at = posOf(v, '段落尾 150 lorem');
      v.dispatch(v.state.tr.insertText('far', at));
    },
    'changed blocks',
  ],
  [
    'edits in many far blocks at once (replace all)',
    (v) => {
      const tr = v.state.tr;
      for (const i of [120, 130, 140, 151, 155]) {
        const at = posOf(v, `段落尾 ${i} lorem`);
        tr.insertText('R', tr.mapping.map(at));
      }
      v.dispatch(tr);
    },
    'changed blocks',
  ],
  ['undo', (_v, e) => undoCommand(e), 'either'],
  ['the window moved to the end', (v) => void revealAround(v, v.state.doc.content.size - 2), 'either'],
  ['a key there', (v) => type(v, 'z'), 'changed blocks', ['段落尾 158 lorem']],
];

function expectDrawnAsAnew(view: EditorView) {
  const drawn = drawnNow(view);
  expect(drawn).toBe(drawnAnew(view));
}

describe('the update through changed blocks', () => {
  it('draws what the editor draws anew after each kind of change, through the changed blocks where they stay in place', async () => {
    const { view, editor } = await windowed();
    expect(blockWindowKey.getState(view.state)!.active).toBe(true);
    for (const [name, change, through, at] of STEPS) {
      if (at) cursor(view, ...at);
      const before = { ...topLevelUpdates };
      change(view, editor);
      const drawn = drawnNow(view);
      expect(drawn, name).toBe(drawnAnew(view));
      const own = topLevelUpdates.own - before.own;
      const editors = topLevelUpdates.editor - before.editor;
      if (through === 'changed blocks') expect({ name, own, editors }).toEqual({ name, own: 1, editors: 0 });
      if (through === 'every block') expect({ name, editors }).toEqual({ name, editors: 1 });
    }
  });

  it('keys in a row, in several blocks, each through the changed blocks, end drawn as the editor draws them anew', async () => {
    const { view } = await windowed();
    const before = { ...topLevelUpdates };
    let transactions = 0;
    const key = (tr: ReturnType<typeof view.state.tr.insertText>) => (view.dispatch(tr), transactions++);
    cursor(view, '段落尾 5 lorem');
    const start = { ...topLevelUpdates };
    for (const ch of '一二三四五') key(view.state.tr.insertText(ch));
    key(view.state.tr.delete(view.state.selection.from - 2, view.state.selection.from));
    for (const i of [140, 9, 150]) key(view.state.tr.insertText(`#${i}`, posOf(view, `段落尾 ${i} lorem`)));
    for (const ch of 'abc') key(view.state.tr.insertText(ch));
    expect(topLevelUpdates.own - start.own).toBe(transactions);
    expect(topLevelUpdates.editor).toBe(before.editor);
    expectDrawnAsAnew(view);
    expect(view.state.doc.textBetween(0, view.state.doc.content.size)).toContain('段落尾 5 lorem一二三abc ipsum');
  });

  it('keeps find highlights right through keys and a new search', async () => {
    const { view, editor } = await windowed();
    const handle = createPaneHandle(editor, () => view.dom.parentElement, initialFindState(), () => {});
    cursor(view, '段落尾 1 lorem');
    expect(handle.findAll('lorem', { caseSensitive: true, wholeWord: false, regex: false })).toBe(160);
    expectDrawnAsAnew(view);
    const before = topLevelUpdates.own;
    cursor(view, '段落尾 1 lorem');
    type(view, 'k');
    expectDrawnAsAnew(view);
    expect(handle.findAll('ipsum', { caseSensitive: true, wholeWord: false, regex: false })).toBe(160);
    type(view, 'j');
    expectDrawnAsAnew(view);
    expect(topLevelUpdates.own).toBeGreaterThan(before);
  });
});
