// @vitest-environment jsdom
// The numbers of ordered list items follow edits in a real editor, and an
// edit looks only at the lists it touched.
import { describe, expect, it } from 'vitest';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import type { EditorView } from '@milkdown/kit/prose/view';
import { viewOf } from './editorSetup';
import { destroyEditorsAfterEach, load } from './testEditors';

destroyEditorsAfterEach();

/** Start of the text `needle` in the document. */
function textPos(view: EditorView, needle: string): number {
  let pos = -1;
  view.state.doc.descendants((node, p) => {
    if (pos >= 0) return false;
    if (node.isText && node.text!.includes(needle)) pos = p + node.text!.indexOf(needle);
    return true;
  });
  if (pos < 0) throw new Error(`no text ${needle}`);
  return pos;
}

/** Position of the list item holding `needle`. */
function itemPos(view: EditorView, needle: string): number {
  const $p = view.state.doc.resolve(textPos(view, needle));
  for (let d = $p.depth; d > 0; d--) if ($p.node(d).type.name === 'list_item') return $p.before(d);
  throw new Error(`${needle} is in no item`);
}

/** Labels of every list's items, list by list, in document order. */
function labels(doc: PMNode): string[][] {
  const out: string[][] = [];
  doc.descendants((node) => {
    if (node.type.name === 'ordered_list' || node.type.name === 'bullet_list') {
      const row: string[] = [];
      node.forEach((item) => row.push(`${item.attrs.listType === 'ordered' ? '' : '•'}${item.attrs.label}`));
      out.push(row);
    }
    return true;
  });
  return out;
}

describe('ordered list numbers follow the edits', () => {
  const cases: { name: string; md: string; edit: (v: EditorView) => void; want: string[][] }[] = [
    {
      name: 'an item inserted in the middle renumbers those after it',
      md: '1. a\n2. b\n3. c\n4. d\n',
      edit: (v) => {
        const at = itemPos(v, 'b');
        const item = v.state.doc.nodeAt(at)!;
        v.dispatch(v.state.tr.insert(at, item.type.create({ ...item.attrs }, item.type.schema.nodes.paragraph.create(null, v.state.schema.text('new')))));
      },
      want: [['1.', '2.', '3.', '4.', '5.']],
    },
    {
      name: 'an item deleted renumbers those after it',
      md: '1. a\n2. b\n3. c\n4. d\n',
      edit: (v) => {
        const at = itemPos(v, 'a');
        v.dispatch(v.state.tr.delete(at, at + v.state.doc.nodeAt(at)!.nodeSize));
      },
      want: [['1.', '2.', '3.']],
    },
    {
      name: 'a new start number renumbers the whole list',
      md: 'x\n\n1. a\n2. b\n3. c\n',
      edit: (v) => {
        const at = itemPos(v, 'a') - 1;
        v.dispatch(v.state.tr.setNodeMarkup(at, undefined, { ...v.state.doc.nodeAt(at)!.attrs, order: 7 }));
      },
      want: [['7.', '8.', '9.']],
    },
    {
      name: 'a nested list inserted whole is numbered',
      md: '1. a\n2. b\n',
      edit: (v) => {
        const s = v.state.schema;
        const item = (t: string) => s.nodes.list_item.create({ listType: 'ordered', label: '9.' }, s.nodes.paragraph.create(null, s.text(t)));
        v.dispatch(v.state.tr.insert(v.state.doc.content.size, s.nodes.ordered_list.create({ order: 3 }, [item('p'), item('q')])));
      },
      want: [['1.', '2.'], ['3.', '4.']],
    },
    {
      name: 'a bullet list that starts with an ordered item becomes an ordered list',
      md: '- a\n- b\n',
      edit: (v) => {
        const at = itemPos(v, 'a');
        v.dispatch(v.state.tr.setNodeMarkup(at, undefined, { ...v.state.doc.nodeAt(at)!.attrs, listType: 'ordered' }));
      },
      want: [['1.', '2.']],
    },
    {
      name: 'typing in an item changes no number',
      md: '1. a\n2. b\n',
      edit: (v) => v.dispatch(v.state.tr.insertText('zz', textPos(v, 'a') + 1)),
      want: [['1.', '2.']],
    },
  ];
  it.each(cases)('$name', async ({ md, edit, want }) => {
    const view = viewOf(await load(md));
    edit(view);
    expect(labels(view.state.doc)).toEqual(want);
    expect(view.state.doc.type.name).toBe('doc');
    if (want[0][0] === '1.' && md.startsWith('- ')) expect(view.state.doc.firstChild!.type.name).toBe('ordered_list');
  });

  it('an edit leaves the lists it did not touch as they are, and one in a list numbers that list', async () => {
    const far = Array.from({ length: 50 }, (_, i) => `${i + 1}. far ${i}`).join('\n');
    const view = viewOf(await load(`${far}\n\nsome text\n\n1. near a\n2. near b\n`));
    // The far list's numbers are put wrong outside the history (as a chunk append may leave them).
    const farList = 0;
    const tr = view.state.tr;
    view.state.doc.firstChild!.forEach((item, off) => void tr.setNodeMarkup(farList + 1 + off, undefined, { ...item.attrs, label: 'x.' }));
    view.dispatch(tr.setMeta('addToHistory', false));
    expect(labels(view.state.doc)[0].every((l) => l === 'x.')).toBe(true);

    // Typing elsewhere, and even in the other list, leaves it as it is.
    view.dispatch(view.state.tr.insertText('Q', textPos(view, 'some text')));
    const at = itemPos(view, 'near a');
    view.dispatch(view.state.tr.delete(at, at + view.state.doc.nodeAt(at)!.nodeSize));
    const after = labels(view.state.doc);
    expect(after[1]).toEqual(['1.']);
    expect(after[0].every((l) => l === 'x.')).toBe(true);

    // An edit in its 10th item numbers it from there on; the items before are not looked at.
    view.dispatch(view.state.tr.insertText('Q', textPos(view, 'far 9')));
    const fixed = labels(view.state.doc)[0];
    expect(fixed.slice(0, 9).every((l) => l === 'x.')).toBe(true);
    expect(fixed.slice(9)).toEqual(Array.from({ length: 41 }, (_, i) => `${i + 10}.`));
  });
});
