// @vitest-environment jsdom
// Code blocks in a real editor, with the diagram library replaced by a
// recorder whose answers the test gives in any order: the wait after a
// change, dropped stale answers, failures shown as text, the source switch,
// and a change of language to and from "mermaid".
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { viewOf, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown } from '../wysiwyg/markdownIO';
import { destroyEditorsAfterEach, load } from '../wysiwyg/testEditors';
import { RENDER_DELAY_MS, setDiagramLibraryLoader, type DiagramLibrary } from './codeBlockView';
import './registerNodeViews';

if (!Range.prototype.getClientRects) {
  const none = () => new DOMRect(0, 0, 0, 0);
  Range.prototype.getBoundingClientRect = none;
  Range.prototype.getClientRects = () => Object.assign([none()], { item: () => none() }) as unknown as DOMRectList;
}

destroyEditorsAfterEach();

interface Call {
  id: string;
  text: string;
  config: Record<string, unknown>;
  answer: (svg: string) => void;
  fail: (e: unknown) => void;
}

let calls: Call[] = [];
let loads = 0;
let restore: () => void = () => {};

beforeEach(() => {
  calls = [];
  loads = 0;
  let config: Record<string, unknown> = {};
  const lib: DiagramLibrary = {
    initialize: (c) => void (config = c),
    render: (id, text) =>
      new Promise((resolve, reject) => {
        calls.push({ id, text, config, answer: (svg) => resolve({ svg }), fail: reject });
      }),
  };
  restore = setDiagramLibraryLoader(() => {
    loads++;
    return Promise.resolve(lib);
  });
});

afterEach(() => {
  restore();
  vi.useRealTimers();
  document.documentElement.removeAttribute('data-theme');
});

const DIAGRAM = '```mermaid\ngraph TD\n  A --> B\n```\n';

/** Lets the timers of `ms` run and the promises they start settle. */
async function wait(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

async function loadDiagram(md = DIAGRAM): Promise<Editor> {
  vi.useFakeTimers();
  return load(md);
}

function parts(e: Editor) {
  const block = viewOf(e).dom.querySelector<HTMLElement>('.mermaid-block')!;
  return {
    block,
    preview: block.querySelector<HTMLElement>('.mermaid-preview')!,
    button: block.querySelector<HTMLButtonElement>('.mermaid-head button')!,
    pre: block.querySelector<HTMLElement>('pre')!,
  };
}

/** Types `text` at the end of the first code block's text. */
function typeInCode(e: Editor, text: string): void {
  const view = viewOf(e);
  const end = view.state.doc.firstChild!.nodeSize - 1;
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).insertText(text));
}

describe('diagram blocks', () => {
  it('draws the block 250 ms after it appears, with the library set up strictly', async () => {
    document.documentElement.setAttribute('data-theme', 'dark');
    const e = await loadDiagram();
    const { block, preview, button, pre } = parts(e);
    expect(block.querySelector('.mermaid-head span')!.textContent).toBe('Mermaid 图表');
    expect([button.textContent, preview.style.display, pre.style.display]).toEqual(['编辑源码', '', 'none']);
    expect(preview.contentEditable).toBe('false');
    expect(pre.querySelector('code')!.spellcheck).toBe(false);
    await wait(RENDER_DELAY_MS - 1);
    expect(calls).toHaveLength(0);
    await wait(1);
    expect(calls).toHaveLength(1);
    expect(calls[0].text).toBe('graph TD\n  A --> B');
    expect(calls[0].id).toMatch(/^vantorel-mermaid-\d+-1$/);
    expect(calls[0].config).toMatchObject({ startOnLoad: false, theme: 'dark', securityLevel: 'strict' });
    calls[0].answer('<svg id="drawn"></svg>');
    await wait(0);
    expect(preview.querySelector('svg#drawn')).not.toBeNull();
    expect(getMarkdown(e)).toBe(DIAGRAM);
  });

  it('a change of the window between dark and light draws the diagram again in the new tone', async () => {
    document.documentElement.setAttribute('data-theme', 'dark');
    const e = await loadDiagram();
    await wait(RENDER_DELAY_MS);
    expect(calls.map((c) => c.config.theme)).toEqual(['dark']);
    calls[0].answer('<svg id="dark"></svg>');
    await wait(0);
    document.documentElement.setAttribute('data-theme', 'light');
    await wait(0);
    expect(calls.map((c) => c.config.theme)).toEqual(['dark', 'default']);
    calls[1].answer('<svg id="light"></svg>');
    await wait(0);
    expect(parts(e).preview.querySelector('svg#light')).not.toBeNull();
    // Another attribute change, or the same tone again, draws nothing.
    document.documentElement.setAttribute('data-theme', 'light');
    document.documentElement.setAttribute('data-doc-theme', 'paper');
    await wait(RENDER_DELAY_MS * 2);
    expect(calls).toHaveLength(2);
    document.documentElement.removeAttribute('data-doc-theme');
  });

  it('each change restarts the wait; only the newest text is drawn', async () => {
    const e = await loadDiagram();
    await wait(100);
    typeInCode(e, '\n  B --> C');
    await wait(200);
    typeInCode(e, '\n  C --> D');
    await wait(RENDER_DELAY_MS - 1);
    expect(calls).toHaveLength(0);
    await wait(1);
    expect(calls.map((c) => c.text)).toEqual(['graph TD\n  A --> B\n  B --> C\n  C --> D']);
    expect(calls[0].config.theme).toBe('default');
    expect(loads).toBe(1);
  });

  it('an answer that comes after a newer render began is dropped, success or failure', async () => {
    const e = await loadDiagram();
    const { preview } = parts(e);
    await wait(RENDER_DELAY_MS);
    typeInCode(e, '\n  B --> C');
    await wait(RENDER_DELAY_MS);
    typeInCode(e, '\n  C --> D');
    await wait(RENDER_DELAY_MS);
    expect(calls.map((c) => c.id.replace(/^vantorel-mermaid-\d+-/, ''))).toEqual(['1', '2', '3']);
    calls[1].answer('<svg id="second"></svg>');
    await wait(0);
    expect(preview.innerHTML).toBe('');
    calls[2].answer('<svg id="third"></svg>');
    await wait(0);
    expect(preview.querySelector('svg')!.id).toBe('third');
    calls[0].fail(new Error('old'));
    calls[1].answer('<svg id="second"></svg>');
    await wait(0);
    expect(preview.querySelector('svg')!.id).toBe('third');
    expect(preview.classList.contains('mermaid-error')).toBe(false);
  });

  it('a failure shows its message as text, and the next drawing clears it', async () => {
    const e = await loadDiagram();
    const { preview } = parts(e);
    await wait(RENDER_DELAY_MS);
    calls[0].fail(new Error('Parse error on line 2: <img src=x onerror=alert(1)>'));
    await wait(0);
    expect(preview.textContent).toBe('图表渲染失败：Parse error on line 2: <img src=x onerror=alert(1)>（可切换到源码修改）');
    expect(preview.querySelector('img')).toBeNull();
    expect(preview.classList.contains('mermaid-error')).toBe(true);
    typeInCode(e, ';');
    await wait(RENDER_DELAY_MS);
    calls[1].answer('<svg></svg>');
    await wait(0);
    expect(preview.classList.contains('mermaid-error')).toBe(false);
    expect(preview.querySelector('svg')).not.toBeNull();
  });

  it('source mode shows the code and draws nothing; back to preview draws at once', async () => {
    const e = await loadDiagram();
    const { preview, button, pre } = parts(e);
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    button.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    button.click();
    expect([button.textContent, preview.style.display, pre.style.display]).toEqual(['查看预览', 'none', '']);
    await wait(RENDER_DELAY_MS);
    typeInCode(e, '\n  B --> C');
    await wait(RENDER_DELAY_MS * 2);
    expect(calls).toHaveLength(0);
    button.click();
    expect([button.textContent, preview.style.display, pre.style.display]).toEqual(['编辑源码', '', 'none']);
    await wait(0);
    expect(calls.map((c) => c.text)).toEqual(['graph TD\n  A --> B\n  B --> C']);
    expect(getMarkdown(e)).toBe('```mermaid\ngraph TD\n  A --> B\n  B --> C\n```\n');
  });

  it('a block removed before its wait ends, or while drawing, draws nothing', async () => {
    const e = await loadDiagram(DIAGRAM + '\n' + DIAGRAM);
    const view = viewOf(e);
    await wait(RENDER_DELAY_MS);
    expect(calls).toHaveLength(2);
    const [firstPreview] = [...view.dom.querySelectorAll('.mermaid-preview')];
    typeInCode(e, 'x');
    view.dispatch(view.state.tr.delete(0, view.state.doc.firstChild!.nodeSize));
    await wait(RENDER_DELAY_MS);
    expect(calls).toHaveLength(2);
    calls[0].answer('<svg></svg>');
    await wait(0);
    expect(firstPreview.innerHTML).toBe('');
  });
});

describe('code block language', () => {
  it.each([
    ['```js\nlet a = 1;\n```\n', 'mermaid', 'diagram'],
    ['```\nplain\n```\n', 'mermaid', 'diagram'],
    [DIAGRAM, 'ts', 'code'],
    [DIAGRAM, '', 'code'],
  ])('%j changed to %j is drawn as %s', async (md, language, kind) => {
    const e = await loadDiagram(md);
    const view = viewOf(e);
    const before = view.dom.firstElementChild;
    view.dispatch(view.state.tr.setNodeAttribute(0, 'language', language));
    const after = view.dom.firstElementChild as HTMLElement;
    expect(after).not.toBe(before);
    if (kind === 'diagram') {
      expect(after.className).toBe('mermaid-block');
      await wait(RENDER_DELAY_MS);
      expect(calls.map((c) => c.text)).toEqual([view.state.doc.firstChild!.textContent]);
    } else {
      expect(after.tagName).toBe('PRE');
      expect(after.querySelector('code')!.className).toBe(language ? `language-${language}` : '');
      await wait(RENDER_DELAY_MS);
      expect(calls).toHaveLength(0);
    }
  });

  it('a change between two other languages keeps the view', async () => {
    const e = await loadDiagram('```js\nlet a = 1;\n```\n');
    const view = viewOf(e);
    const pre = view.dom.querySelector('pre')!;
    expect([pre.querySelector('code')!.className, pre.dataset.language]).toEqual(['language-js', 'js']);
    view.dispatch(view.state.tr.setNodeAttribute(0, 'language', 'python'));
    expect(view.dom.querySelector('pre')).toBe(pre);
    expect([pre.querySelector('code')!.className, pre.dataset.language]).toEqual(['language-python', 'python']);
    expect(getMarkdown(e)).toBe('```python\nlet a = 1;\n```\n');
  });
});
