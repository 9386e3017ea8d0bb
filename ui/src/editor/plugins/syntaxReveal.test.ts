// @vitest-environment jsdom
// Markers shown around the cursor, read from the page as the editor draws
// them, and their behaviour while an input method composes.
import { describe, expect, it } from 'vitest';
import { viewOf } from '../wysiwyg/editorSetup';
import { destroyEditorsAfterEach, load } from '../wysiwyg/testEditors';
import { codeTabPlugin } from './codeTab';
import { syntaxRevealKey } from './syntaxReveal';
import { cursorAt, posOf, select } from './testKit';
import type { EditorView } from '@milkdown/kit/prose/view';

destroyEditorsAfterEach();

/** The text of the cursor's textblock as drawn, markers included. */
function drawnBlock(view: EditorView): string {
  const $from = view.state.selection.$from;
  const dom = view.nodeDOM($from.before()) as HTMLElement;
  return dom.textContent ?? '';
}

function markers(view: EditorView): string[] {
  return [...view.dom.querySelectorAll('.md-marker')].map((m) => m.textContent ?? '');
}

describe('syntax reveal', () => {
  // [case, markdown, text the cursor goes into, offset in it, the block as drawn]
  const cases: [string, string, string, number, string][] = [
    ['strong', 'a **bold** c', 'bold', 2, 'a **bold** c'],
    ['emphasis', 'a *em* c', 'em', 1, 'a *em* c'],
    ['inline code', 'a `co` c', 'co', 1, 'a `co` c'],
    ['strike', 'a ~~gone~~ c', 'gone', 1, 'a ~~gone~~ c'],
    ['link with its address', 'see [site](https://x.org/a?b=1) now', 'site', 2, 'see [site](https://x.org/a?b=1) now'],
    ['cursor right after the run still touches it', 'a **bold** c', 'bold', 4, 'a **bold** c'],
    ['cursor away from the run shows nothing', 'a **bold** c', ' c', 2, 'a bold c'],
    ['nested marks close inside out', 'x **`in`** y', 'in', 1, 'x **`in`** y'],
    ['a run inside a longer run shows only its own markers', '**bold *both* bold**', 'both', 2, 'bold ***both*** bold'],
    ['two neighbouring texts with the same mark both show it', '**a *b***', 'a ', 2, '**a *****b***'],
    ['neighbouring runs close before they open', '**a**`b` c', 'a', 1, '**a**`b` c'],
    ['heading level', '### Title', 'Title', 1, '### Title'],
    ['quote', '> quoted', 'quoted', 1, '> quoted'],
    ['heading in a quote: the quote marker first', '> ## hq **b**', 'hq', 1, '> ## hq b'],
    ['plain paragraph', 'just text', 'text', 1, 'just text'],
    ['code block shows no markers', '```\ncode\n```', 'code', 1, 'code'],
  ];

  it.each(cases)('%s', async (_name, md, needle, offset, drawn) => {
    const view = cursorAt(await load(md), needle, offset);
    expect(drawnBlock(view)).toBe(drawn);
  });

  it('a selection reaching into a run shows its markers; moving out removes them', async () => {
    const e = await load('plain **bold** end');
    const view = viewOf(e);
    select(view, posOf(view, 'plain', 1), posOf(view, 'bold', 1));
    expect(drawnBlock(view)).toBe('plain **bold** end');
    select(view, posOf(view, 'plain', 1));
    expect(markers(view)).toEqual([]);
  });

  it('only the textblock with the cursor is decorated', async () => {
    const view = cursorAt(await load('**one**\n\n**two**'), 'two', 1);
    expect(markers(view)).toEqual(['**', '**']);
    expect((view.dom.firstElementChild as HTMLElement).textContent).toBe('one');
  });

  it('markers are text, never markup', async () => {
    const view = cursorAt(await load('[x](a<b>c)'), 'x', 1);
    const last = view.dom.querySelectorAll('.md-marker')[1];
    expect(last.textContent).toBe('](a<b>c)');
    expect(last.children.length).toBe(0);
  });
});

describe('syntax reveal during an input-method composition', () => {
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('markers are mapped, not rebuilt, until the composition ends; then rebuilt', async () => {
    const e = await load('x **bold** y');
    const view = cursorAt(e, 'bold', 2);
    const before = syntaxRevealKey.getState(view.state)!.find().map((d) => d.from);
    view.dom.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    // Composed text goes in before the run: the markers move with their text.
    view.dispatch(view.state.tr.insertText('中文', 1));
    const after = syntaxRevealKey.getState(view.state)!.find().map((d) => d.from);
    expect(after).toEqual(before.map((p) => p + 2));
    // The cursor leaves the run: nothing is redrawn while composing.
    select(view, posOf(view, ' y', 2));
    expect(markers(view)).toEqual(['**', '**']);
    // Text deleted up to the end: the markers still lie inside the document.
    view.dispatch(view.state.tr.delete(posOf(view, 'bo', 0), view.state.doc.content.size - 1));
    for (const d of syntaxRevealKey.getState(view.state)!.find()) expect(d.from).toBeLessThanOrEqual(view.state.doc.content.size);
    view.dom.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '中文' }));
    await flush();
    expect(markers(view)).toEqual([]);
    select(view, posOf(view, '中文', 1));
    expect(markers(view)).toEqual([]);
  });

  it('the keydown WebKit sends after compositionend (code 229) is left alone', async () => {
    const e = await load('```\nabc\n```');
    const view = cursorAt(e, 'abc', 1);
    view.dom.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    view.dispatch(view.state.tr.insertText('字'));
    view.dom.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '字' }));
    await flush();
    const codeTab = codeTabPlugin.plugin();
    const handle = codeTab.props.handleKeyDown!;
    for (const init of [{ keyCode: 229 }, { isComposing: true }]) {
      const ev = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true, ...init });
      expect(handle.call(codeTab, view, ev)).toBe(false);
      expect(ev.defaultPrevented).toBe(false);
    }
    expect(view.state.doc.textContent).toBe('a字bc');
    // After the composition the markers follow the cursor again.
    const e2 = await load('**b** c');
    const v2 = cursorAt(e2, ' c', 2);
    v2.dom.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    v2.dom.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true }));
    await flush();
    select(v2, posOf(v2, 'b', 1));
    expect(markers(v2)).toEqual(['**', '**']);
  });
});
