// @vitest-environment jsdom
// The Markdown written block by block equals the kit's serialiser writing the
// whole document, byte for byte: on generated documents of every block kind
// and on every CommonMark example, after sequences of random edits made with
// a fixed seed. Each edit makes a new document sharing its unchanged blocks
// with the previous one, as typing does, so the kept block texts are used.
import { describe, expect, it } from 'vitest';
import spec from 'commonmark-spec';
import { parserCtx, serializerCtx, schemaCtx } from '@milkdown/kit/core';
import type { Ctx } from '@milkdown/kit/ctx';
import type { Node as PMNode, Schema } from '@milkdown/kit/prose/model';
import { EditorState, TextSelection, type Transaction } from '@milkdown/kit/prose/state';
import { liftListItem, wrapInList } from '@milkdown/kit/prose/schema-list';
import { markdownOf, writeStats } from './markdownIO';
import { destroyEditorsAfterEach, load } from './testEditors';
import { seededRandom } from '../../testing/seededRandom';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';

destroyEditorsAfterEach();

type Rand = () => number;
const pick = <T,>(r: Rand, xs: readonly T[]): T => xs[Math.floor(r() * xs.length)];
const int = (r: Rand, lo: number, hi: number) => lo + Math.floor(r() * (hi - lo + 1));

const WORDS = ['alpha', 'beta', '中文', 'x_y', 'a*b', '`tick`', '#', '1.', '-', '+', '[br]', '<b>', '$', '|', 'gamma', '\\'];

function inline(r: Rand): string {
  const parts: string[] = [];
  for (let i = int(r, 1, 6); i > 0; i--) {
    const w = pick(r, WORDS);
    parts.push(
      pick(r, [
        w,
        w,
        `**${w}**`,
        `*${w}*`,
        `~~${w}~~`,
        `\`${w}\``,
        `[${w}](http://e.x/${i})`,
        `![${w}](i${i}.png)`,
        `<img src="s${i}.png" width="${i}0">`,
        `$x^${i}$`,
        `${w}\\\n${w}`,
      ]),
    );
  }
  return parts.join(' ');
}

const LIST_MARKERS = ['-', '*', '+'];

// One Markdown block of each kind, chosen at random.
function block(r: Rand): string {
  const kind = int(r, 0, 14);
  switch (kind) {
    case 0:
    case 1:
      return inline(r);
    case 2:
      return `${'#'.repeat(int(r, 1, 6))} ${inline(r)}`;
    case 3:
      return `> ${inline(r)}\n>\n> - ${inline(r)}`;
    case 4: {
      const m = pick(r, LIST_MARKERS);
      const loose = r() < 0.3 ? '\n' : '';
      return Array.from({ length: int(r, 1, 3) }, () => `${m} ${inline(r)}`).join(`\n${loose}`);
    }
    case 5:
      return Array.from({ length: int(r, 1, 3) }, (_, i) => `${i + int(r, 1, 3)}. ${inline(r)}`).join('\n');
    case 6:
      return `- [ ] ${inline(r)}\n- [x] ${inline(r)}`;
    case 7:
      return '```' + pick(r, ['', 'js', 'mermaid']) + `\n${inline(r)}\n\n  code\n` + '```';
    case 8:
      return pick(r, ['---', '***', '___']);
    case 9:
      return `| a | ${pick(r, WORDS)} |\n|:-|-:|\n| ${inline(r)} | 2 |`;
    case 10:
      return `$$\n\\frac{${int(r, 1, 9)}}{2}\n$$`;
    case 11:
      return `<div>\n${pick(r, WORDS)}\n</div>`;
    case 12:
      return `1. ${inline(r)}\n   - ${inline(r)}\n     - ${inline(r)}`;
    case 13:
      return `- ${inline(r)}\n\n  ${inline(r)}`;
    default:
      return '    indented code';
  }
}

function generatedDocument(r: Rand): string {
  return Array.from({ length: int(r, 1, 14) }, () => block(r)).join('\n\n');
}

// Positions inside textblocks of `doc`, found by walking it (the test may).
function textPositions(doc: PMNode): number[] {
  const out: number[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock) {
      for (let p = pos + 1; p <= pos + 1 + node.content.size; p++) out.push(p);
      return false;
    }
    return true;
  });
  return out;
}

type Edit = (state: EditorState, r: Rand, ctx: Ctx) => Transaction | null;

const EDITS: [string, Edit][] = [
  [
    'type text',
    (s, r) => {
      const at = pick(r, textPositions(s.doc));
      return at === undefined ? null : s.tr.insertText(pick(r, ['x', ' ', '*', '中', '1. ', '- ', '`']), at);
    },
  ],
  [
    'delete a range in a block',
    (s, r) => {
      const ps = textPositions(s.doc);
      if (!ps.length) return null;
      const i = int(r, 0, ps.length - 1);
      const from = ps[i];
      const $from = s.doc.resolve(from);
      const to = Math.min(from + int(r, 1, 5), $from.end());
      return to > from ? s.tr.delete(from, to) : null;
    },
  ],
  [
    'press Enter (split a block)',
    (s, r) => {
      const at = pick(r, textPositions(s.doc));
      if (at === undefined) return null;
      try {
        return s.tr.split(at);
      } catch {
        return null;
      }
    },
  ],
  [
    'delete a top-level block',
    (s, r) => {
      if (s.doc.childCount < 2) return null;
      const i = int(r, 0, s.doc.childCount - 1);
      let pos = 0;
      for (let k = 0; k < i; k++) pos += s.doc.child(k).nodeSize;
      return s.tr.delete(pos, pos + s.doc.child(i).nodeSize);
    },
  ],
  [
    'insert a generated block',
    (s, r, ctx) => {
      const parsed = ctx.get(parserCtx)(block(r));
      let pos = 0;
      const i = int(r, 0, s.doc.childCount);
      for (let k = 0; k < i; k++) pos += s.doc.child(k).nodeSize;
      return s.tr.insert(pos, parsed.content);
    },
  ],
  [
    'toggle a mark over a range',
    (s, r) => {
      const ps = textPositions(s.doc);
      if (!ps.length) return null;
      const from = pick(r, ps);
      const to = Math.min(from + int(r, 1, 6), s.doc.resolve(from).end());
      const mark = pick(r, ['strong', 'emphasis', 'strike_through', 'inlineCode', 'link']);
      const type = s.schema.marks[mark];
      if (!type || to <= from) return null;
      const m = mark === 'link' ? type.create({ href: 'http://l.x' }) : type.create();
      return r() < 0.5 ? s.tr.addMark(from, to, m) : s.tr.removeMark(from, to, type);
    },
  ],
  [
    'wrap in or lift out of a list',
    (s, r) => {
      const at = pick(r, textPositions(s.doc));
      if (at === undefined) return null;
      const st = s.apply(s.tr.setSelection(TextSelection.create(s.doc, at)));
      let out: Transaction | null = null;
      const take = (tr: Transaction) => void (out = tr);
      const list = r() < 0.5 ? s.schema.nodes.bullet_list : s.schema.nodes.ordered_list;
      if (r() < 0.5) wrapInList(list)(st, take);
      else liftListItem(s.schema.nodes.list_item)(st, take);
      return out;
    },
  ],
  [
    'change a heading level or a list item check',
    (s, r) => {
      const targets: [number, PMNode][] = [];
      s.doc.descendants((n, p) => {
        if (n.type.name === 'heading' || n.type.name === 'list_item') targets.push([p, n]);
        return true;
      });
      if (!targets.length) return null;
      const [pos, node] = pick(r, targets);
      const attrs =
        node.type.name === 'heading'
          ? { ...node.attrs, level: int(r, 1, 6) }
          : { ...node.attrs, checked: pick(r, [null, true, false]) };
      return s.tr.setNodeMarkup(pos, undefined, attrs);
    },
  ],
];

function expectSameAsWhole(ctx: Ctx, doc: PMNode, what: string): void {
  const whole = ctx.get(serializerCtx)(doc);
  const blockwise = markdownOf(ctx, doc);
  if (blockwise !== whole) {
    expect.soft({ what, blockwise }).toEqual({ what, blockwise: whole });
    throw new Error(`blockwise Markdown differs: ${what}`);
  }
}

// Applies `steps` random edits to `doc`, checking after each one; returns the kinds of edit made.
function editAndCheck(ctx: Ctx, schema: Schema, doc: PMNode, r: Rand, steps: number, label: string): Set<string> {
  let state = EditorState.create({ schema, doc });
  const made = new Set<string>();
  expectSameAsWhole(ctx, state.doc, `${label}, as loaded`);
  for (let i = 0; i < steps; i++) {
    const [name, edit] = pick(r, EDITS);
    let tr: Transaction | null = null;
    try {
      tr = edit(state, r, ctx);
    } catch {
      tr = null; // an edit the document does not allow here
    }
    if (!tr || !tr.docChanged) continue;
    state = state.apply(tr);
    made.add(name);
    expectSameAsWhole(ctx, state.doc, `${label}, after edit ${i} (${name})`);
  }
  return made;
}

describe('Markdown written block by block', () => {
  it('equals the whole-document writer on generated documents after random edits', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const editor = await load('');
    const r = seededRandom(0x5eed);
    const made = new Set<string>();
    editor.action((ctx) => {
      const schema = ctx.get(schemaCtx);
      for (let d = 0; d < 150; d++) {
        const md = generatedDocument(r);
        const doc = ctx.get(parserCtx)(md);
        for (const k of editAndCheck(ctx, schema, doc, r, 25, `document ${d}: ${JSON.stringify(md)}`)) made.add(k);
      }
    });
    // every kind of edit was exercised
    expect([...made].sort()).toEqual(EDITS.map(([n]) => n).sort());
  });

  it('equals the whole-document writer on every CommonMark example after random edits', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const editor = await load('');
    const r = seededRandom(652);
    const tests = (spec as { tests: { markdown: string; number: number }[] }).tests;
    editor.action((ctx) => {
      const schema = ctx.get(schemaCtx);
      for (const t of tests) {
        const md = t.markdown.replace(/→/g, '\t');
        editAndCheck(ctx, schema, ctx.get(parserCtx)(md), r, 6, `example ${t.number}`);
      }
    });
  });

  it('writes only the edited block again, and lists after a changed list with the bullet they now need', async () => {
    const editor = await load('');
    editor.action((ctx) => {
      const schema = ctx.get(schemaCtx);
      const paragraphs = Array.from({ length: 200 }, (_, i) => `para ${i}`).join('\n\n');
      let state = EditorState.create({ schema, doc: ctx.get(parserCtx)(paragraphs) });
      markdownOf(ctx, state.doc);
      state = state.apply(state.tr.insertText('!', 3));
      expect(markdownOf(ctx, state.doc)).toBe(ctx.get(serializerCtx)(state.doc));
      expect(writeStats.blocksWritten).toBe(1);

      // Two adjacent lists alternate bullets; removing the first list changes
      // how the second one (whose node did not change) must be written.
      state = EditorState.create({ schema, doc: ctx.get(parserCtx)('- a\n\n* b\n\n+ c\n\npara') });
      expect(markdownOf(ctx, state.doc)).toBe('- a\n\n* b\n\n- c\n\npara\n');
      state = state.apply(state.tr.delete(0, state.doc.child(0).nodeSize));
      expect(markdownOf(ctx, state.doc)).toBe(ctx.get(serializerCtx)(state.doc));
      expect(markdownOf(ctx, state.doc)).toBe('- b\n\n* c\n\npara\n');
    });
  });
});
