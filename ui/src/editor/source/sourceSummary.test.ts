// A pause's summary against the counter the status bar keeps: wherever it
// gives counts, the counts of the text last reported moved by its delta must
// be those of the editor's text counted anew; where the tab needs the text it
// must say so.
import { describe, expect, it } from 'vitest';
import { ChangeSet, EditorState, Text, type ChangeSpec } from '@codemirror/state';
import { BlockCounts } from '../blockCounts';
import { summariseSourceEdit, untouched, widenStretch, type EditedStretch } from './sourceSummary';

const IMG = '![a](./pic.png)';
const BASE = ['# Title', '', 'first para 第一段', 'second line', '', '', '', 'third para', '', '- a', '- b', '', 'last'].join('\n');

/** Applies the edits one transaction at a time, widening the stretch as the editor does. */
function edit(text: string, steps: ChangeSpec[]): { before: Text; after: Text; stretch: EditedStretch } {
  const before = Text.of(text.split('\n'));
  let state = EditorState.create({ doc: before });
  let stretch = untouched(before);
  for (const changes of steps) {
    const tr = state.update({ changes });
    stretch = widenStretch(stretch, tr.changes, state.doc);
    state = tr.state;
  }
  return { before, after: state.doc, stretch };
}

function counted(text: string) {
  const c = new BlockCounts();
  return { counts: c.update(text), pendingImages: c.pendingImages, counter: c };
}

const at = (s: string, i = 0) => {
  let p = -1;
  for (let k = 0; k <= i; k++) p = BASE.indexOf(s, p + 1);
  return p;
};

describe('summariseSourceEdit', () => {
  const cases: { name: string; text?: string; steps: ChangeSpec[]; kind: 'counts' | 'text' | 'same' }[] = [
    { name: 'a word typed in a paragraph', steps: [{ from: at('first para') + 5, insert: 'long ' }], kind: 'counts' },
    { name: 'keys in a row, then one deleted', steps: [{ from: at('third') , insert: 'x' }, { from: at('third') + 1, insert: 'y' }, { from: at('third'), to: at('third') + 1 }], kind: 'counts' },
    { name: 'CJK text typed', steps: [{ from: at('第一段') + 3, insert: '中文字' }], kind: 'counts' },
    { name: 'edits in two far pieces', steps: [{ from: at('first') , insert: 'x ' }, { from: at('last'), insert: 'y ' }], kind: 'counts' },
    { name: 'a piece beside a run of three blank lines', steps: [{ from: at('second line') + 6, insert: ' ok' }], kind: 'counts' },
    { name: 'the last piece, at the very end', steps: [{ from: BASE.length, insert: ' more words' }], kind: 'counts' },
    { name: 'an image to upload added', steps: [{ from: at('third para') + 10, insert: ' ' + IMG }], kind: 'counts' },
    { name: 'an image to upload removed', text: BASE.replace('third para', 'third ' + IMG), steps: [{ from: at('third') + 6, to: at('third') + 6 + IMG.length }], kind: 'counts' },
    { name: 'a list item edited', steps: [{ from: at('- b') + 3, insert: 'ee' }], kind: 'counts' },
    { name: 'typed and taken back', steps: [{ from: at('third'), insert: 'zz' }, { from: at('third'), to: at('third') + 2 }], kind: 'same' },
    { name: 'a heading edited', steps: [{ from: at('Title') + 5, insert: 's' }], kind: 'text' },
    { name: 'a heading typed in a paragraph', steps: [{ from: at('third'), insert: '## ' }], kind: 'text' },
    { name: 'a fence opened', steps: [{ from: at('third'), insert: '```' }], kind: 'text' },
    { name: 'a line break added', steps: [{ from: at('third para') + 5, insert: '\n' }], kind: 'text' },
    { name: 'a blank line removed', steps: [{ from: at('last') - 1, to: at('last') }], kind: 'text' },
    { name: 'two lines joined and split again elsewhere', steps: [{ from: at('second') - 1, to: at('second') , insert: ' ' }, { from: at('third para') + 5, insert: '\n' }], kind: 'counts' },
  ];

  it.each(cases)('$name: $kind', ({ text = BASE, steps, kind }) => {
    const { before, after, stretch } = edit(text, steps);
    const summary = summariseSourceEdit(before, after, stretch);
    expect(summary.kind).toBe(kind);
    const was = counted(before.toString());
    const now = counted(after.toString());
    if (summary.kind === 'counts') {
      expect(was.counter.withDelta(summary.delta)).toEqual({ counts: now.counts, pendingImages: now.pendingImages });
    }
    if (summary.kind === 'same') expect(after.toString()).toBe(before.toString());
  });

  it('counts right around every kind of blank-line run, at each place of a piece', () => {
    // Runs of one to four blank lines: a split on "\n\n" cuts odd runs unevenly.
    const text = ['alpha one', '', 'beta two', '', '', 'gamma', '', '', '', 'delta ' + IMG, '', '', '', '', 'eps'].join('\n');
    const was = counted(text);
    let checked = 0;
    for (let pos = 0; pos <= text.length; pos++) {
      for (const insert of ['w', ' word', '字']) {
        const { before, after, stretch } = edit(text, [{ from: pos, insert }]);
        const summary = summariseSourceEdit(before, after, stretch);
        if (summary.kind !== 'counts') continue;
        checked++;
        const now = counted(after.toString());
        expect(was.counter.withDelta(summary.delta), `${JSON.stringify(insert)} at ${pos}`).toEqual({
          counts: now.counts,
          pendingImages: now.pendingImages,
        });
      }
    }
    expect(checked).toBeGreaterThan(text.length);
  });

  it('says the text is needed for a stretch too long to count, or with no blank line near', () => {
    const long = Array.from({ length: 3000 }, (_, i) => `line ${i}`).join('\n');
    expect(summariseSourceEdit(...args(edit(long, [{ from: 10, insert: 'x' }])))).toEqual({ kind: 'text' });
    const wide = `${'a'.repeat(40_000)}\n\nmiddle\n\n${'b'.repeat(40_000)}`;
    expect(summariseSourceEdit(...args(edit(wide, [{ from: 10, insert: 'x' }, { from: wide.length - 10, insert: 'y' }])))).toEqual({
      kind: 'text',
    });
    // An edit in a short piece of the same text stays cheap.
    expect(summariseSourceEdit(...args(edit(wide, [{ from: 40_004, insert: 'x' }]))).kind).toBe('counts');
  });

  it('widens the stretch by each change alone', () => {
    const doc = Text.of(['0123456789']);
    let s = untouched(doc);
    s = widenStretch(s, ChangeSet.of({ from: 4, insert: 'ab' }, 10), doc);
    expect(s).toEqual({ head: 4, tail: 6 });
    const doc2 = Text.of(['0123ab456789']);
    s = widenStretch(s, ChangeSet.of([{ from: 1, to: 2 }, { from: 10, insert: 'z' }], 12), doc2);
    expect(s).toEqual({ head: 1, tail: 2 });
  });
});

function args(e: { before: Text; after: Text; stretch: EditedStretch }): [Text, Text, EditedStretch] {
  return [e.before, e.after, e.stretch];
}
