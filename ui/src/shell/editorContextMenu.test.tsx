// @vitest-environment jsdom
// The editor's context menu on a real editor: which entries it offers for an
// image or for text in either mode, that right-clicking an image selects it,
// and what the image dialogs' answers do to the document.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import { EditorPane } from '../editor/pane/EditorPane';
import type { EditorPaneHandle } from '../editor/pane/emptyHandle';
import { createTab, tabsReducer } from '../editor/tabs';
import { viewOf } from '../editor/wysiwyg/editorSetup';
import { getMarkdown } from '../editor/wysiwyg/markdownIO';
import { cleanup, fire, render, settle } from '../testing/testRender';
import { editorMenuEntries, editorMenuHeight } from './editorContextMenu';
import { applyImageLink, applyImageSize, IMAGE_LINK_GONE, IMAGE_SIZE_GONE } from './imageDialogSteps';
import { modalsReducer, NO_MODALS, type ModalsAction, type ModalsState } from './modals';
import { createStore } from '../common/store';
import { useEditorContextMenu } from './useEditorContextMenu';

beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterEach(cleanup);

const labels = (root: ParentNode) =>
  [...root.querySelectorAll('.editor-context-menu > *')].map((el) =>
    el.classList.contains('tree-menu-divider') ? '—' : `${el.textContent}${(el as HTMLButtonElement).disabled ? ' (off)' : ''}`,
  );

describe('the entries by what was right-clicked', () => {
  it.each([
    ['a local image', { imageSrc: 'doc.assets/a.png', hasSelection: true }, false,
      ['超链接…', '调整图片大小…', '上传到 S3', '—', '剪切', '复制', '粘贴'], 292],
    ['an inline data image', { imageSrc: 'data:image/png;base64,AAAA', hasSelection: true }, false,
      ['超链接…', '调整图片大小…', '上传到 S3', '—', '剪切', '复制', '粘贴'], 292],
    ['an https image', { imageSrc: 'https://cdn.example.org/a.png', hasSelection: true }, false,
      ['超链接…', '调整图片大小…', '—', '剪切', '复制', '粘贴'], 252],
    ['text in source mode', { imageSrc: null, hasSelection: true }, true,
      ['剪切', '复制', '粘贴', '全选', '—', '即时渲染'], 236],
    ['text in the WYSIWYG editor', { imageSrc: null, hasSelection: false }, false,
      ['剪切 (off)', '复制 (off)', '粘贴', '全选', '—', '加粗', '斜体', '删除线', '行内代码', '超链接…', '—', '源码模式'], 388],
  ] as const)('%s', (_name, menu, sourceMode, want, height) => {
    const shown = editorMenuEntries(menu, sourceMode).map((e) => (e.divider ? '—' : `${e.label}${e.disabled ? ' (off)' : ''}`));
    expect(shown).toEqual(want);
    expect(editorMenuHeight(menu, sourceMode)).toBe(height);
  });
});

const DOC = 'Some words here.\n\n![local](doc.assets/a.png)\n\n![remote](https://cdn.example.org/b.png)\n';

async function mount(sourceMode = false, sourceSelection = false) {
  const tab = createTab({ title: 'doc', content: DOC, path: '/notes/doc.md' });
  const tabs = createStore(tabsReducer, { tabs: [tab], activeId: tab.id });
  const modals = createStore<ModalsState, ModalsAction>(modalsReducer, NO_MODALS);
  const ready: { handle: EditorPaneHandle | null } = { handle: null };
  const done: string[] = [];
  const area = {
    sourceMode,
    activeHandle: () => ready.handle,
    handleOf: (id: string) => (id === tab.id ? ready.handle : null),
    sourceEditorRef: { current: { getAnchor: () => null, hasSelection: () => sourceSelection } },
  } as unknown as EditorAreaApi;
  function Harness() {
    const cm = useEditorContextMenu({
      area: () => area,
      tabs,
      modals,
      actions: {
        editorCommand: (c) => done.push(c),
        link: () => done.push('linkDialog'),
        paste: () => done.push('paste'),
        toggleSourceMode: () => done.push('toggle'),
      },
      uploadImage: (src) => done.push(`upload ${src}`),
    });
    return (
      <div className="editor-area" onContextMenu={cm.onContextMenu}>
        <section className="editor-scroll" style={sourceMode ? { display: 'none' } : undefined}>
          <EditorPane tabId={tab.id} initialMarkdown={DOC} onMarkdown={() => undefined} onReady={(h) => (ready.handle = h)} />
        </section>
        {sourceMode && <div className="source-cm"><p className="line">Some words here.</p></div>}
        {cm.menu}
      </div>
    );
  }
  const r = render(<Harness />);
  for (let i = 0; i < 50 && !ready.handle?.editor; i++) await settle();
  if (!ready.handle?.editor) throw new Error('the editor did not become ready');
  const handle = ready.handle;
  const img = (alt: string) => r.container.querySelector<HTMLImageElement>(`.ProseMirror img[alt="${alt}"]`)!;
  const rightClick = (el: Element) => fire(el, 'contextmenu', { clientX: 40, clientY: 50 });
  const choose = (label: string) =>
    fire([...document.querySelectorAll('.editor-context-menu button')].find((b) => b.textContent === label)!, 'click');
  return { r, tab, modals, handle, img, rightClick, choose, done, view: viewOf(handle.editor!) };
}

describe('the menu on a real editor', () => {
  it('right-clicking an image selects it, offers the upload for a local file only, and runs its entries', async () => {
    const m = await mount();
    m.rightClick(m.img('local'));
    expect(labels(document)).toEqual(['超链接…', '调整图片大小…', '上传到 S3', '—', '剪切', '复制', '粘贴']);
    expect(m.view.state.selection.empty).toBe(false);
    expect(m.view.state.doc.nodeAt(m.view.state.selection.from)?.attrs.src).toBe('doc.assets/a.png');
    m.choose('上传到 S3');
    expect(document.querySelector('.editor-context-menu')).toBeNull();
    expect(m.done).toEqual(['upload doc.assets/a.png']);

    m.rightClick(m.img('remote'));
    expect(labels(document)).toEqual(['超链接…', '调整图片大小…', '—', '剪切', '复制', '粘贴']);
    m.choose('调整图片大小…');
    expect(m.modals.getState().imageSize).toEqual({ tabId: m.tab.id, el: m.img('remote'), width: null });

    m.rightClick(m.img('local'));
    m.choose('超链接…');
    expect(m.modals.getState().imageLink).toMatchObject({ tabId: m.tab.id, src: 'doc.assets/a.png', href: '' });
  });

  it('text without a selection disables cut and copy; the entries run their commands', async () => {
    const m = await mount();
    const para = m.r.container.querySelector('.ProseMirror p')!;
    m.rightClick(para);
    expect(labels(document)).toEqual([
      '剪切 (off)', '复制 (off)', '粘贴', '全选', '—', '加粗', '斜体', '删除线', '行内代码', '超链接…', '—', '源码模式',
    ]);
    // A press inside keeps the editor's selection and focus; a right click on the menu opens nothing else.
    const bold = [...document.querySelectorAll('.editor-context-menu button')].find((b) => b.textContent === '加粗')!;
    for (const type of ['mousedown', 'contextmenu']) {
      const ev = new MouseEvent(type, { bubbles: true, cancelable: true });
      bold.dispatchEvent(ev);
      expect(ev.defaultPrevented).toBe(true);
    }
    expect(document.querySelectorAll('.editor-context-menu')).toHaveLength(1);
    m.choose('加粗');
    m.rightClick(para);
    m.choose('超链接…');
    m.rightClick(para);
    m.choose('源码模式');
    m.rightClick(para);
    m.choose('粘贴');
    expect(m.done).toEqual(['bold', 'linkDialog', 'toggle', 'paste']);
    // Escape closes the menu.
    m.rightClick(para);
    fire(document, 'keydown', { key: 'Escape' });
    expect(document.querySelector('.editor-context-menu')).toBeNull();
  });

  it('source mode offers no formatting and its switch reads 即时渲染; outside either editor nothing opens', async () => {
    const m = await mount(true, true);
    m.rightClick(m.r.container.querySelector('.source-cm .line')!);
    expect(labels(document)).toEqual(['剪切', '复制', '粘贴', '全选', '—', '即时渲染']);
    fire(document, 'keydown', { key: 'Escape' });
    // In source mode the hidden WYSIWYG editor is not the menu's.
    m.rightClick(m.img('local'));
    expect(document.querySelector('.editor-context-menu')).toBeNull();
    m.rightClick(m.r.container.querySelector('.editor-area')!);
    expect(document.querySelector('.editor-context-menu')).toBeNull();
  });

  it('the dialogs change the image they were opened on, or say that it is gone', async () => {
    const m = await mount();
    const notices: string[] = [];
    const errors: string[] = [];
    const ports = { handleOf: () => m.handle, showNotice: (t: string) => notices.push(t), showError: (t: string) => errors.push(t) };
    const el = m.img('local');
    applyImageSize({ tabId: m.tab.id, el }, '300', ports);
    expect(getMarkdown(m.handle.editor!)).toContain('<img src="doc.assets/a.png" alt="local" width="300">');
    const opened = (href: string) => ({ tabId: m.tab.id, el: m.img('local'), src: 'doc.assets/a.png', href });
    applyImageLink(opened(''), 'doc.assets/a.png', 'https://example.org/', ports);
    expect(getMarkdown(m.handle.editor!)).toContain('](https://example.org/)');
    // Unchanged answers and a script address change nothing and say nothing.
    applyImageLink(opened('https://example.org/'), 'doc.assets/a.png', 'https://example.org/', ports);
    applyImageLink(opened('https://example.org/'), 'doc.assets/a.png', 'javascript:alert(1)', ports);
    expect(getMarkdown(m.handle.editor!)).toContain('](https://example.org/)');
    // Clearing the link removes it; a new address replaces the source.
    applyImageLink(opened('https://example.org/'), 'doc.assets/b.png', '', ports);
    applyImageSize({ tabId: m.tab.id, el: m.img('local') }, null, ports);
    expect(notices).toEqual(['图片大小已更新', '图片链接已更新', '图片链接已更新', '图片已恢复原始大小']);
    const md = getMarkdown(m.handle.editor!);
    expect(md).toContain('![local](doc.assets/b.png)');
    expect(md).not.toContain('example.org/)');
    expect(md).not.toContain('width=');

    // The whole document replaced: the element the dialog was opened on is gone.
    const gone = m.img('remote');
    m.view.dispatch(m.view.state.tr.delete(0, m.view.state.doc.content.size));
    applyImageSize({ tabId: m.tab.id, el: gone }, '300', ports);
    applyImageLink({ tabId: m.tab.id, el: gone, src: 'x', href: '' }, 'y', '', ports);
    applyImageSize({ tabId: 'closed-tab', el: gone }, '300', { ...ports, handleOf: () => null });
    expect(errors).toEqual([IMAGE_SIZE_GONE, IMAGE_LINK_GONE, IMAGE_SIZE_GONE]);
  });
});
