// The source editor's Markdown parse after a key (with the build's change to
// the parser, see vite.dependency-patches.ts): it takes the blocks before and
// after the edit over from the old tree in large pieces (not one by one), and
// the tree it builds is the one a fresh parse of the new text gives.
import { describe, expect, it } from 'vitest';
import { ensureSyntaxTree } from '@codemirror/language';
import { Compartment, EditorState } from '@codemirror/state';
import { sourceExtensions } from './SourceEditor';

type SyntaxTree = NonNullable<ReturnType<typeof ensureSyntaxTree>>;

const extensions = sourceExtensions(() => {}, new Compartment(), false);

// Sections of a heading, a paragraph, a list, a quote, a fence and a table.
function longDocument(sections: number): string {
  const out: string[] = [];
  for (let i = 0; i < sections; i++)
    out.push(
      `## 第 ${i} 节`,
      `段落 ${i} with **bold**, \`code_${i}\` and [a link](https://example.com/${i}).`,
      `- item ${i}\n- item ${i + 1}`,
      `> 引用 ${i}`,
      '```js\nconst x = ' + i + ';\n```',
      `| a | b |\n|---|---|\n| ${i} | 表 |`,
    );
  return out.join('\n\n') + '\n';
}

const SECTIONS = 400;
const TEXT = longDocument(SECTIONS);
const BLOCKS = SECTIONS * 6;

/** Every node the tree has (mounted trees included), in order, as name and span. */
function shape(tree: SyntaxTree, upto: number): string[] {
  const out: string[] = [];
  tree.iterate({
    to: upto,
    enter: (n) => {
      if (n.from < upto) out.push(`${n.name} ${n.from}-${n.to}`);
    },
  });
  return out;
}

// A tree's children are subtrees or flat buffers of small nodes.
const isBuffer = (c: object) => 'buffer' in c;

/** Every subtree and buffer object in `tree`. */
function parts(tree: SyntaxTree, into = new Set<object>()): Set<object> {
  into.add(tree);
  for (const c of tree.children) {
    if (isBuffer(c)) into.add(c);
    else parts(c as SyntaxTree, into);
  }
  return into;
}

/** How many pieces of `old` the new tree holds: subtrees or buffers it took over whole. */
function piecesTakenOver(tree: SyntaxTree, old: Set<object>): number {
  if (old.has(tree)) return 1;
  let n = 0;
  for (const c of tree.children) {
    if (old.has(c)) n++;
    else if (!isBuffer(c)) n += piecesTakenOver(c as SyntaxTree, old);
  }
  return n;
}

/** Parses `text` up to `upto`, applies the edit, parses the result as far again. */
function edit(at: number, remove: number, insert: string) {
  const upto = Math.min(TEXT.length, at + 5000);
  const state = EditorState.create({ doc: TEXT, extensions });
  const before = ensureSyntaxTree(state, upto, 1e9)!;
  const after = state.update({ changes: { from: at, to: at + remove, insert } }).state;
  const reach = Math.min(after.doc.length, upto + insert.length - remove);
  const tree = ensureSyntaxTree(after, reach, 1e9)!;
  const fresh = ensureSyntaxTree(EditorState.create({ doc: after.doc, extensions }), reach, 1e9)!;
  return { before, tree, fresh, reach };
}

const middle = TEXT.indexOf('\n\n', TEXT.length >> 1);
const paragraphEnd = TEXT.indexOf('.\n', middle) + 1;

describe('the Markdown parse after a key', () => {
  it.each([
    ['a letter in a paragraph', paragraphEnd, 0, 'x'],
    ['a new heading', middle, 0, '\n\n# 新标题'],
    ['a fence opened (the rest is code)', middle, 0, '\n\n```\n'],
    ['a blank line removed (two blocks join)', middle, 2, ''],
    ['a list item', TEXT.indexOf('- item', middle), 0, '- 新的\n'],
    ['a letter near the start', 30, 0, 'y'],
    ['a letter at the end', TEXT.length, 0, 'z'],
  ])('%s: the tree is that of a fresh parse', (_name, at, remove, insert) => {
    const { tree, fresh, reach } = edit(at, remove, insert);
    expect(tree.length).toBeGreaterThanOrEqual(Math.min(reach, fresh.length));
    expect(shape(tree, reach)).toEqual(shape(fresh, reach));
  });

  it('takes the blocks before a key in the middle over in large pieces', () => {
    const { before, tree, fresh } = edit(paragraphEnd, 0, 'x');
    const taken = piecesTakenOver(tree, parts(before));
    // Some blocks around the edit are parsed anew; the rest come over whole.
    expect(taken).toBeGreaterThan(0);
    // Half the document's blocks lie before the key: one by one, that is
    // more than BLOCKS / 2 pieces.
    expect(taken).toBeLessThan(BLOCKS / 8);
    // A fresh parse shares nothing with the old tree.
    expect(piecesTakenOver(fresh, parts(before))).toBe(0);
  });
});
