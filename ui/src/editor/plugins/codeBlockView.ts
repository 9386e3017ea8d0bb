// Code blocks. A block of the language "mermaid" is drawn as a diagram with a
// switch to its source; every other block is a plain `pre`/`code` pair.
//
// A diagram is drawn 250 ms after the view is made and after each change of
// its text (a newer change restarts the wait). Every render takes a sequence
// number; an answer that arrives after a newer render began, or after the view
// is gone, is dropped. The library is loaded on the first render and set up
// again before each one; a change of the window's light or dark tone draws
// the diagram again in the new tone.
// Failure messages are put in as text.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { NodeView, NodeViewConstructor, ViewMutationRecord } from '@milkdown/kit/prose/view';
import { loadMermaid } from '../../diagrams/loadMermaid';
import { errorText } from '../wysiwyg/editorSetup';
import { ownNodeView } from './ownNodeView';

export const MERMAID_LANGUAGE = 'mermaid';
export const RENDER_DELAY_MS = 250;

/** What the view needs of the diagram library. */
export interface DiagramLibrary {
  initialize(config: Record<string, unknown>): void;
  render(id: string, text: string): Promise<{ svg: string }>;
}

let loadLibrary: () => Promise<DiagramLibrary> = loadMermaid;

/** Swaps the diagram library's loader; returns a function that puts the previous one back. */
export function setDiagramLibraryLoader(load: () => Promise<DiagramLibrary>): () => void {
  const before = loadLibrary;
  loadLibrary = load;
  return () => {
    loadLibrary = before;
  };
}

let diagramViews = 0;

/** The window's tone as the diagrams are drawn in it. */
function diagramTheme(): 'dark' | 'default' {
  return document.documentElement.dataset.theme === 'dark' ? 'dark' : 'default';
}

function isMermaid(node: PMNode): boolean {
  return node.attrs.language === MERMAID_LANGUAGE;
}

function codeElement(): HTMLElement {
  const code = document.createElement('code');
  code.spellcheck = false;
  return code;
}

/** A code block that is not a diagram. */
export class CodeView implements NodeView {
  readonly dom: HTMLPreElement;
  readonly contentDOM: HTMLElement;

  constructor(private node: PMNode) {
    this.dom = document.createElement('pre');
    this.contentDOM = codeElement();
    this.dom.append(this.contentDOM);
    this.showLanguage();
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type || isMermaid(node)) return false;
    this.node = node;
    this.showLanguage();
    return true;
  }

  ignoreMutation(m: ViewMutationRecord): boolean {
    return m.type === 'attributes' && (m.target === this.dom || m.target === this.contentDOM);
  }

  private showLanguage(): void {
    const language = String(this.node.attrs.language ?? '');
    this.contentDOM.className = language ? `language-${language}` : '';
    if (!this.contentDOM.className) this.contentDOM.removeAttribute('class');
    if (language) this.dom.dataset.language = language;
    else delete this.dom.dataset.language;
  }
}

type Mode = 'preview' | 'source';

/** A mermaid code block: a head with a switch, the drawing, and the source. */
export class DiagramView implements NodeView {
  readonly dom: HTMLDivElement;
  readonly contentDOM: HTMLElement;
  readonly id: string;
  private readonly head: HTMLDivElement;
  private readonly button: HTMLButtonElement;
  private readonly preview: HTMLDivElement;
  private readonly pre: HTMLPreElement;
  private mode: Mode = 'preview';
  private seq = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private destroyed = false;
  private text: string;
  /** The tone the drawing shown (or being made) was drawn in. */
  private drawnTheme: string | null = null;
  private readonly toneWatch: MutationObserver;

  constructor(private node: PMNode) {
    this.id = `vantorel-mermaid-${++diagramViews}`;
    this.text = node.textContent;
    this.dom = document.createElement('div');
    this.dom.className = 'mermaid-block';

    this.head = document.createElement('div');
    this.head.className = 'mermaid-head';
    this.head.contentEditable = 'false';
    const label = document.createElement('span');
    label.textContent = 'Mermaid 图表';
    this.button = document.createElement('button');
    this.button.type = 'button';
    this.button.addEventListener('mousedown', (e) => e.preventDefault());
    this.button.addEventListener('click', this.onToggle);
    this.head.append(label, this.button);

    this.preview = document.createElement('div');
    this.preview.className = 'mermaid-preview';
    this.preview.contentEditable = 'false';

    this.pre = document.createElement('pre');
    this.contentDOM = codeElement();
    this.pre.append(this.contentDOM);

    this.dom.append(this.head, this.preview, this.pre);
    this.showMode();
    this.schedule();
    this.toneWatch = new MutationObserver(this.onToneChange);
    this.toneWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type || !isMermaid(node)) return false;
    this.node = node;
    const text = node.textContent;
    if (text !== this.text) {
      this.text = text;
      this.schedule();
    }
    return true;
  }

  stopEvent(e: Event): boolean {
    return e.target instanceof Node && this.head.contains(e.target);
  }

  ignoreMutation(m: ViewMutationRecord): boolean {
    if (m.type === 'selection') return false;
    return !this.contentDOM.contains(m.target) || (m.type === 'attributes' && m.target === this.contentDOM);
  }

  destroy(): void {
    this.destroyed = true;
    this.toneWatch.disconnect();
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private showMode(): void {
    const preview = this.mode === 'preview';
    this.preview.style.display = preview ? '' : 'none';
    this.pre.style.display = preview ? 'none' : '';
    this.button.textContent = preview ? '编辑源码' : '查看预览';
  }

  private readonly onToggle = (): void => {
    this.mode = this.mode === 'preview' ? 'source' : 'preview';
    this.showMode();
    if (this.mode === 'preview') {
      if (this.timer !== undefined) clearTimeout(this.timer);
      this.timer = undefined;
      void this.render();
    }
  };

  private readonly onToneChange = (): void => {
    if (this.drawnTheme === null || this.drawnTheme === diagramTheme()) return;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    void this.render();
  };

  private schedule(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.render();
    }, RENDER_DELAY_MS);
  }

  private async render(): Promise<void> {
    if (this.mode !== 'preview' || this.destroyed) return;
    const seq = ++this.seq;
    const text = this.node.textContent;
    const renderId = `${this.id}-${seq}`;
    const current = () => !this.destroyed && seq === this.seq;
    try {
      const lib = await loadLibrary();
      if (!current()) return;
      const theme = diagramTheme();
      this.drawnTheme = theme;
      lib.initialize({
        startOnLoad: false,
        theme,
        securityLevel: 'strict',
        suppressErrorRendering: true,
      });
      const { svg } = await lib.render(renderId, text);
      if (!current()) return;
      this.preview.innerHTML = svg;
      this.preview.classList.remove('mermaid-error');
    } catch (e) {
      document.getElementById(`d${renderId}`)?.remove();
      if (!current()) return;
      this.preview.textContent = `图表渲染失败：${errorText(e)}（可切换到源码修改）`;
      this.preview.classList.add('mermaid-error');
    }
  }
}

/** The view of one code block; the language "mermaid" gives a diagram view. */
export const codeBlockView: NodeViewConstructor = (node) => (isMermaid(node) ? new DiagramView(node) : new CodeView(node));

export const codeBlockViewPlugin: MilkdownPlugin[] = [ownNodeView('code_block', () => codeBlockView)];
