// @vitest-environment jsdom
// The link, image link and image size dialogs as the user meets them.
import { act } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { EditorPane } from '../editor/pane/EditorPane';
import type { EditorPaneHandle } from '../editor/pane/emptyHandle';
import { viewOf } from '../editor/wysiwyg/editorSetup';
import { getMarkdown } from '../editor/wysiwyg/markdownIO';
import { closeModal, modalsReducer, NO_MODALS, openModal, type ModalsAction, type ModalsState } from '../shell/modals';
import { createStore } from '../common/store';
import { useEditorDialogs } from '../shell/useEditorDialogs';
import { byText, cleanup, fire, render, settle } from '../testing/testRender';
import { ImageLinkDialog, ImageSizeDialog } from './EditorDialogs';

beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterEach(cleanup);

function type(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const button = (root: ParentNode, text: string) => byText(root, 'button', text) as HTMLButtonElement;

describe('ImageSizeDialog', () => {
  function open(current: string | null) {
    const submitted: (string | null)[] = [];
    const r = render(<ImageSizeDialog current={current} onSubmit={(w) => submitted.push(w)} onCancel={() => submitted.push('cancel')} />);
    const input = r.container.querySelector<HTMLInputElement>('input')!;
    return { r, input, submitted };
  }

  it('opens a stored width as its number and unit', () => {
    const m = open('50%');
    expect(m.input.value).toBe('50');
    expect(button(m.r.container, '百分比').classList.contains('active')).toBe(true);
    expect(m.input.placeholder).toBe('如 50');
    expect(m.r.container.querySelector('.modal-note')!.textContent).toBe(
      '宽度按段落宽度的百分比缩放，高度等比。大小会写进文档（带尺寸的图片以 HTML 形式保存）。',
    );
    const none = open(null);
    expect(none.input.value).toBe('');
    expect(none.input.placeholder).toBe('如 600');
    expect([...none.r.container.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['像素', '百分比', '取消', '确定']);
  });

  it.each([
    // unit pressed, typed, submitted width or null when it cannot be submitted
    ['百分比', '150', null],
    ['百分比', '100', '100%'],
    ['像素', '0', null],
    ['像素', '10000', '10000'],
    ['像素', '10001', null],
    ['像素', ' 600.0 ', '600'],
    ['像素', 'abc', null],
  ] as const)('%s %s submits %s by button and by Enter alike', (unit, typed, want) => {
    const m = open('50%');
    fire(button(m.r.container, unit), 'click');
    type(m.input, typed);
    expect(button(m.r.container, '确定').disabled).toBe(want === null);
    fire(m.input, 'keydown', { key: 'Enter' });
    fire(button(m.r.container, '确定'), 'click');
    expect(m.submitted).toEqual(want === null ? [] : [want, want]);
  });

  it('恢复原始大小 submits no width', () => {
    const m = open('320px');
    fire(button(m.r.container, '恢复原始大小'), 'click');
    expect(m.submitted).toEqual([null]);
  });
});

describe('ImageLinkDialog', () => {
  it('submits both values trimmed, and only with an address', () => {
    const got: string[][] = [];
    const r = render(<ImageLinkDialog src="a.png" linkHref="" onSubmit={(s, h) => got.push([s, h])} onCancel={() => undefined} />);
    const [src, href] = [...r.container.querySelectorAll<HTMLInputElement>('input')];
    expect(document.activeElement).toBe(src);
    type(src, '   ');
    expect(button(r.container, '确定').disabled).toBe(true);
    fire(href, 'keydown', { key: 'Enter' });
    type(src, ' b.png ');
    type(href, ' https://example.org/ ');
    fire(href, 'keydown', { key: 'Enter' });
    expect(got).toEqual([['b.png', 'https://example.org/']]);
  });
});

describe('LinkDialog on a real editor', () => {
  it('an address of spaces inserts nothing; a real one links the selection', async () => {
    const ready: { h: EditorPaneHandle | null } = { h: null };
    render(<EditorPane tabId="t" initialMarkdown={'word here\n'} onMarkdown={() => undefined} onReady={(h) => (ready.h = h)} />);
    for (let i = 0; i < 50 && !ready.h?.editor; i++) await settle();
    const editor = ready.h!.editor!;
    const view = viewOf(editor);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1, 5)));
    const modals = createStore<ModalsState, ModalsAction>(modalsReducer, NO_MODALS);
    // The link dialog as the editing feature draws it in the window.
    function Harness() {
      const dialogs = useEditorDialogs(modals, () => editor);
      return dialogs.drawers!.link(true, () => modals.dispatch(closeModal('link')));
    }
    const r = render(<Harness />);
    const input = r.container.querySelector<HTMLInputElement>('input')!;
    expect(input.value).toBe('https://');
    modals.dispatch(openModal('link', true));
    type(input, '    ');
    fire(button(r.container, '确定'), 'click');
    expect(modals.getState().link).toBeUndefined();
    expect(getMarkdown(editor)).toBe('word here\n');
    type(input, '  https://example.org/a  ');
    fire(input, 'keydown', { key: 'Enter' });
    expect(getMarkdown(editor)).toBe('[word](https://example.org/a) here\n');
  });
});
