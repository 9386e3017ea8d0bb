// @vitest-environment jsdom
// The window of drawn blocks of a long document, on real editors: the
// document stays whole (its Markdown is byte for byte that of an editor
// without the window, through edits far and near), and whatever puts the
// selection or a heading out of the drawn blocks (find, undo, Ctrl+End, the
// outline, select all) draws the blocks there. jsdom lays nothing out, so the
// following of the scroll is left to the end-to-end test.
import { describe, expect, it } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { createEditor, viewOf, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { undoCommand } from '../wysiwyg/editorCommands';
import { destroyEditorsAfterEach, keep, load } from '../wysiwyg/testEditors';
import { press } from '../plugins/testKit';
import { CHUNK_APPEND } from './chunks';
import { blockHeight, blockWindow, blockWindowKey, SHOWN, SPACER, STAND_IN, STAND_IN_ELEMENT_EVERY, WINDOWED } from './blockWindow';
import { createPaneHandle } from './handle';
import { initialFindState } from './handleFind';
import '../editorModules';

destroyEditorsAfterEach();

const THRESHOLD = 4000;

// Every kind of block, numbered so that each section can be found.
function section(i: number): string {
  const kinds = [
    `## 第 ${i} 节`,
    `段落 ${i} with **bold** and *em* and \`code\` and [a link](http://e.x/${i}) ![img](i${i}.png)`,
    `- item ${i}\n- [ ] task ${i}\n  - nested ${i}`,
    `1. first ${i}\n2. second ${i}`,
    `> quote ${i}\n>\n> more ${i}`,
    '```js\nconst x = ' + i + ';\n```',
    `| a | b |\n| - | - |\n| ${i} | cell ${i} |`,
    '---',
    `$$\nx^${i % 9}\n$$`,
    `<div>\nhtml ${i}\n</div>`,
  ];
  return kinds[i % kinds.length] + `\n\n段落尾 ${i} lorem ipsum dolor sit amet`;
}

const DOC = Array.from({ length: 240 }, (_, i) => section(i)).join('\n\n') + '\n';

async function windowed(md = DOC): Promise<{ editor: Editor; view: EditorView }> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = keep(createEditor(root, md).use(blockWindow(THRESHOLD)));
  await editor.create();
  return { editor, view: viewOf(editor) };
}

const shownTexts = (view: EditorView) =>
  [...view.dom.children].filter((el) => el.classList.contains(SHOWN)).map((el) => el.textContent ?? '');
const isShown = (view: EditorView, needle: string) => shownTexts(view).some((t) => t.includes(needle));
const posOfText = (view: EditorView, needle: string): number => {
  let at = -1;
  view.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(needle)) at = pos + node.text!.indexOf(needle);
    return at < 0;
  });
  expect(at, needle).toBeGreaterThan(0);
  return at;
};

// The spacers stand for every block not drawn, in order, each as tall as its blocks.
function expectSpacersTrue(view: EditorView) {
  const st = blockWindowKey.getState(view.state)!;
  const doc = view.state.doc;
  const spacers = [...view.dom.children].filter((el) => el.classList.contains(SPACER)) as HTMLElement[];
  expect(spacers.length).toBe(st.spacers.length);
  let drawn = 0;
  let standing = 0;
  doc.forEach((node, offset, index) => {
    const run = st.spacers.find((r) => offset >= r.from && offset < r.to);
    if (run) {
      standing++;
      // An empty comment, or an element without a box (for one block in so many).
      const dom = view.nodeDOM(offset);
      if (dom?.nodeType !== Node.COMMENT_NODE) expect((dom as HTMLElement | null)?.className, `block ${index}`).toBe(STAND_IN);
    } else {
      drawn++;
      expect((view.nodeDOM(offset) as HTMLElement).classList.contains(SHOWN)).toBe(true);
    }
  });
  expect(drawn + standing).toBe(doc.childCount);
  st.spacers.forEach((run, i) => {
    let sum = 0;
    doc.forEach((node, offset) => {
      if (offset >= run.from && offset < run.to) sum += blockHeight(node);
    });
    expect(Math.abs(run.height - sum), `run ${i}`).toBeLessThan(0.5);
    expect(spacers[i].style.height).toBe(`${Math.round(sum)}px`);
    // the spacer stands just after the last block of its run: no run is left last without a box after it
    const last = view.nodeDOM(doc.childAfter(run.to - 1).offset);
    expect(last !== null && last.nodeType === Node.ELEMENT_NODE && (last as HTMLElement).classList.contains(SHOWN)).toBe(false);
    expect(spacers[i].previousSibling).toBe(last);
  });
}

describe('the window of shown blocks', () => {
  it('shows the start of a long document and stands in for the rest, writing the same Markdown', async () => {
    const plain = await load(DOC);
    const { editor, view } = await windowed();
    expect(view.dom.classList.contains(WINDOWED)).toBe(true);
    const shown = shownTexts(view);
    expect(shown.length).toBeGreaterThan(3);
    expect(shown.length).toBeLessThan(view.state.doc.childCount / 4);
    expect(shown[0]).toContain('第 0 节');
    // The others are one spacer of their summed height, each standing in as an empty comment
    // but for one in so many, an element without a box.
    expectSpacersTrue(view);
    const standIns = [...view.dom.children].filter((el) => el.classList.contains(STAND_IN));
    expect(standIns.length).toBeGreaterThan(0);
    expect(view.dom.children.length).toBe(shown.length + 1 + standIns.length);
    const comments = [...view.dom.childNodes].filter((n) => n.nodeType === Node.COMMENT_NODE);
    expect(comments.length + standIns.length).toBe(view.state.doc.childCount - shown.length);
    // The block at every so many an element: no long run of comments, which the engine steps
    // over on each child put in or taken out next to it.
    view.state.doc.forEach((_node, offset, index) => {
      if (offset >= blockWindowKey.getState(view.state)!.to) {
        expect(view.nodeDOM(offset)?.nodeType === Node.ELEMENT_NODE, `block ${index}`).toBe(index % STAND_IN_ELEMENT_EVERY === 0);
      }
    });
    expect(view.dom.textContent).not.toContain('段落尾 239');
    expect(getMarkdown(editor)).toBe(getMarkdown(plain));
  });

  it('a short document is not windowed, and appended chunks stay hidden once it is long', async () => {
    const first = Array.from({ length: 8 }, (_, i) => section(i)).join('\n\n');
    const { editor, view } = await windowed(first);
    expect(view.dom.classList.contains(WINDOWED)).toBe(false);
    expect(blockWindowKey.getState(view.state)!.active).toBe(false);
    const count = view.state.doc.childCount;
    // Chunks arrive as nodes of the pane editor's schema.
    const rest = view.state.schema.nodeFromJSON(viewOf(await load(DOC)).state.doc.toJSON()).content;
    const tr = view.state.tr.insert(view.state.doc.content.size, rest);
    tr.setMeta(CHUNK_APPEND, true).setMeta('addToHistory', false);
    view.dispatch(tr);
    expect(view.dom.classList.contains(WINDOWED)).toBe(true);
    // What showed before still shows; the chunk is hidden.
    expect(shownTexts(view).length).toBe(count);
    expect(isShown(view, '段落尾 200')).toBe(false);
    expectSpacersTrue(view);
    // A second chunk grows the run at the end by its own blocks.
    const more = view.state.tr.insert(view.state.doc.content.size, rest);
    more.setMeta(CHUNK_APPEND, true).setMeta('addToHistory', false);
    const before = blockWindowKey.getState(view.state)!.spacers;
    view.dispatch(more);
    const after = blockWindowKey.getState(view.state)!.spacers;
    expect(after.length).toBe(before.length);
    expect(after.at(-1)!.height).toBeGreaterThan(before.at(-1)!.height);
    expectSpacersTrue(view);
    expect(getMarkdown(editor)).toContain('段落尾 239');
  });

  it('a selection scrolled to out of the window shows its blocks: find, undo, Ctrl+End, select all', async () => {
    const { editor, view } = await windowed();
    const handle = createPaneHandle(editor, () => view.dom.parentElement, initialFindState(), () => {});
    // find
    expect(handle.findAll('cell 186', { caseSensitive: false, wholeWord: false, regex: false })).toBe(1);
    handle.gotoMatch(0);
    expect(isShown(view, 'cell 186')).toBe(true);
    expect(isShown(view, '第 0 节')).toBe(false);
    expect(handle.selectedText()).toBe('cell 186');
    // replace all reaches far blocks; undo goes back to them
    const before = getMarkdown(editor);
    expect(handle.findAll('lorem', { caseSensitive: true, wholeWord: false, regex: false })).toBe(240);
    handle.gotoMatch(0);
    expect(isShown(view, '第 0 节')).toBe(true);
    expect(handle.replaceAll('LOREM')).toBe(240);
    expect(getMarkdown(editor)).toBe(before.replaceAll('lorem', 'LOREM'));
    // The far blocks it changed stay hidden.
    expect(shownTexts(view).length).toBeLessThan(view.state.doc.childCount / 4);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, posOfText(view, '段落尾 120'))).scrollIntoView());
    expect(isShown(view, '段落尾 120')).toBe(true);
    undoCommand(editor);
    expect(getMarkdown(editor)).toBe(before);
    // Ctrl+End and Ctrl+Home move over the whole document, not the shown part.
    press(view, 'End', { ctrlKey: true });
    expect(view.state.selection.head).toBe(view.state.doc.content.size - 1);
    expect(isShown(view, '段落尾 239')).toBe(true);
    press(view, 'Home', { ctrlKey: true, shiftKey: true });
    expect(view.state.selection.from).toBe(1);
    expect(view.state.selection.to).toBe(view.state.doc.content.size - 1);
    expect(isShown(view, '第 0 节')).toBe(true);
    // Select all without scrolling: both ends show, and the text is all there.
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)).scrollIntoView());
    const all = TextSelection.create(view.state.doc, 1, view.state.doc.content.size - 1);
    view.dispatch(view.state.tr.setSelection(all));
    expect(isShown(view, '第 0 节')).toBe(true);
    expect(isShown(view, '段落尾 239')).toBe(true);
    expect(isShown(view, '段落尾 120')).toBe(false);
    expect(handle.selectedText()).toContain('cell 126');
    // The selection's far end splits the run of blocks not drawn.
    expect(blockWindowKey.getState(view.state)!.spacers.length).toBeGreaterThanOrEqual(1);
    expectSpacersTrue(view);
  });

  it('typing and new blocks in the window stay drawn, and the spacers are kept', async () => {
    const { editor, view } = await windowed();
    const w0 = blockWindowKey.getState(view.state)!;
    const far = view.dom.lastElementChild!;
    expect(far.classList.contains(SPACER)).toBe(true);
    const at = posOfText(view, '段落尾 1 ') + 3;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
    view.dispatch(view.state.tr.insertText('typed'));
    const w1 = blockWindowKey.getState(view.state)!;
    expect(w1.to).toBe(w0.to + 5);
    expect(w1.from).toBe(w0.from);
    expect(view.dom.lastElementChild).toBe(far);
    // Enter splits the block: both halves show.
    press(view, 'Enter');
    view.dispatch(view.state.tr.insertText('新段'));
    expect(isShown(view, '新段')).toBe(true);
    expect(isShown(view, '段落尾 1')).toBe(true);
    expect(getMarkdown(editor)).toContain('段落尾typed\n\n新段 1 lorem');
    expect(view.dom.lastElementChild).toBe(far);
    expectSpacersTrue(view);
  });

  it('the outline jump shows a far heading', async () => {
    const { editor, view } = await windowed();
    const handle = createPaneHandle(editor, () => view.dom.parentElement, initialFindState(), () => {});
    let scrolled: Element | null = null;
    Element.prototype.scrollIntoView = function () {
      scrolled = this as Element;
    };
    expect(isShown(view, '第 210 节')).toBe(false);
    handle.jumpToHeading('第 210 节');
    expect(isShown(view, '第 210 节')).toBe(true);
    expect((scrolled as Element | null)?.textContent).toBe('第 210 节');
  });
});
