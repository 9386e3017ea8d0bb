// @vitest-environment jsdom
// A pane as the find target: an edit typed just before a step (not yet
// reported by the pane) never leaves a stale match to select or replace.
import { beforeAll, describe, expect, it } from 'vitest';
import { getMarkdown } from '../../editor/wysiwyg/markdownIO';
import { viewOf } from '../../editor/wysiwyg/editorSetup';
import { cleanup, render, settle } from '../../testing/testRender';
import { EditorPane } from '../../editor/pane/EditorPane';
import type { EditorPaneHandle } from '../../editor/pane/handle';
import { paneTarget } from './useFind';

beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

async function pane(markdown: string) {
  const ready: { handle: EditorPaneHandle | null } = { handle: null };
  render(
    <section className="editor-scroll">
      <EditorPane tabId="t1" initialMarkdown={markdown} onMarkdown={() => {}} onReady={(h) => (ready.handle = h)} />
    </section>,
  );
  for (let i = 0; i < 50 && !ready.handle?.editor; i++) await settle();
  if (!ready.handle?.editor) throw new Error('the editor did not become ready');
  return ready.handle;
}

const opts = { caseSensitive: false, wholeWord: false, regex: false };
const selection = (h: EditorPaneHandle) => {
  const { from, to } = viewOf(h.editor!).state.selection;
  return viewOf(h.editor!).state.doc.textBetween(from, to);
};

describe('pane find target', () => {
  it('steps and replaces over the text as typed, right after an edit', async () => {
    const cases: [string, (t: NonNullable<ReturnType<typeof paneTarget>>, h: EditorPaneHandle) => void][] = [
      [
        'replace all',
        (t, h) => {
          expect(t.replaceAll('dog')).toBe(3);
          expect(getMarkdown(h.editor!)).toBe('dog dog dog\n');
        },
      ],
      [
        'replace one',
        (t, h) => {
          expect(t.replaceCurrent('dog')).toBe(true);
          expect(getMarkdown(h.editor!)).toBe('dog cat cat\n');
        },
      ],
      [
        'step',
        (t, h) => {
          expect(t.gotoMatch(2)).toBe(2);
          expect(selection(h)).toBe('cat');
          expect(viewOf(h.editor!).state.selection.from).toBe(9);
        },
      ],
    ];
    for (const [name, run] of cases) {
      const h = await pane('cat cat\n');
      const t = paneTarget(h)!;
      expect(t.findAll('cat', opts), name).toBe(2);
      // Typed in front of the matches; the pane reports it only later.
      const v = viewOf(h.editor!);
      v.dispatch(v.state.tr.insertText('cat ', 1));
      run(t, h);
      cleanup();
    }
  });
});
