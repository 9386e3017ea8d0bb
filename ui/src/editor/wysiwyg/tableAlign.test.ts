// @vitest-environment jsdom
// Body cells take the alignment of their column's header cell in a real
// editor, and an edit looks only at the rows it touched.
import { describe, expect, it } from 'vitest';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { EditorState } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { viewOf } from './editorSetup';
import { destroyEditorsAfterEach, load } from './testEditors';

destroyEditorsAfterEach();

const table = (rows: number) =>
  '| h1 | h2 |\n| :-: | --- |\n' + Array.from({ length: rows }, (_, i) => `| a${i} | b${i} |`).join('\n') + '\n';

/** Position of the cell holding exactly `text`. */
function cellPos(view: EditorView, text: string): number {
  let pos = -1;
  view.state.doc.descendants((node, p) => {
    if (pos >= 0) return false;
    if ((node.type.name === 'table_cell' || node.type.name === 'table_header') && node.textContent === text) pos = p;
    return true;
  });
  if (pos < 0) throw new Error(`no cell ${text}`);
  return pos;
}

/** Alignments of the body rows, one string per row. */
function aligns(doc: PMNode): string[] {
  const out: string[] = [];
  doc.descendants((node) => {
    if (node.type.name === 'table_row') {
      const cells: string[] = [];
      node.forEach((c) => cells.push(String(c.attrs.alignment)));
      if (node.firstChild?.type.name === 'table_cell') out.push(cells.join(' '));
      return false;
    }
    return true;
  });
  return out;
}

const setAlign = (view: EditorView, text: string, alignment: string) => {
  const at = cellPos(view, text);
  return view.state.tr.setNodeMarkup(at, undefined, { ...view.state.doc.nodeAt(at)!.attrs, alignment });
};

describe('table cells follow their header', () => {
  it('a new header alignment reaches every body cell of its column', async () => {
    const view = viewOf(await load(table(3)));
    expect(aligns(view.state.doc)).toEqual(['center null', 'center null', 'center null']);
    view.dispatch(setAlign(view, 'h2', 'right'));
    expect(aligns(view.state.doc)).toEqual(['center right', 'center right', 'center right']);
  });

  it('a row added with other alignments takes the header’s', async () => {
    const view = viewOf(await load(table(2)));
    const at = cellPos(view, 'a1') - 1;
    const row = view.state.doc.nodeAt(at)!;
    const cells: PMNode[] = [];
    row.forEach((c) => cells.push(c.type.create({ ...c.attrs, alignment: 'right' }, c.content)));
    view.dispatch(view.state.tr.insert(at + row.nodeSize, row.type.create(row.attrs, cells)));
    expect(aligns(view.state.doc)).toEqual(['center null', 'center null', 'center null']);
  });

  it('typing in a row looks at that row only; an edit in a wrong row mends it', async () => {
    const view = viewOf(await load(table(200)));
    // Row 150 put wrong without the editor's plugins (as a document from elsewhere may be).
    const wrong = setAlign(view, 'a150', 'right').doc;
    view.updateState(EditorState.create({ doc: wrong, plugins: view.state.plugins }));
    expect(aligns(view.state.doc)[150]).toBe('right null');

    view.dispatch(view.state.tr.insertText('x', cellPos(view, 'a10') + 2));
    expect(aligns(view.state.doc)[150]).toBe('right null');

    view.dispatch(view.state.tr.insertText('x', cellPos(view, 'b150') + 2));
    expect(aligns(view.state.doc)[150]).toBe('center null');
    expect(aligns(view.state.doc).every((a) => a === 'center null')).toBe(true);
  });
});
