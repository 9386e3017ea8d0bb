// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '../testing/testRender';
import { useEscapeLayer } from './escapeLayers';

function Layer({ name, closed }: { name: string; closed: string[] }) {
  useEscapeLayer(true, () => closed.push(name));
  return null;
}

// An Escape pressed in an element whose own key handler marks it handled.
function escapeFrom(target: HTMLElement) {
  target.addEventListener('keydown', (e) => e.preventDefault(), { once: true });
  target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
}

describe('Escape layers', () => {
  afterEach(() => {
    cleanup();
    document.body.innerHTML = '';
  });

  it('closes the newest layer only, and leaves an Escape a control handled alone, except the rich editor', () => {
    const closed: string[] = [];
    render(
      <>
        <Layer name="dialog" closed={closed} />
        <Layer name="list" closed={closed} />
      </>,
    );
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(closed).toEqual(['list']);

    const field = document.body.appendChild(document.createElement('input'));
    escapeFrom(field);
    expect(closed).toEqual(['list']);

    // The rich editor marks every Escape as handled without doing anything with it.
    const editor = document.body.appendChild(document.createElement('div'));
    editor.className = 'ProseMirror editor';
    escapeFrom(editor);
    expect(closed).toEqual(['list', 'list']);
  });
});
