import { EditMap } from 'micromark-util-edit-map';
import { describe, expect, it } from 'vitest';
import { consumeInPlace } from '../../common/editMapInPlace';
import { answerParseRequest, parseMarkdownTree, type ParseReply } from './markdownTree';
import { WARM_UP_TEXT } from './warmUpText';

describe('the parse worker’s reader', () => {
  // First, while nothing has read yet in this file's module state.
  it('applies the reader’s edits in place', () => {
    expect(EditMap.prototype.consume).not.toBe(consumeInPlace);
    const items = Array.from({ length: 3000 }, (_, i) => `- item ${i}\n  > quoted ${i}`).join('\n');
    const reply = answerParseRequest({ id: 1, text: items }) as ParseReply;
    expect(EditMap.prototype.consume).toBe(consumeInPlace);
    expect(reply.ok).toBe(true);
    if (reply.ok) {
      const list = reply.tree.children[0];
      expect(list.type).toBe('list');
      expect(list.type === 'list' && list.children.length).toBe(3000);
    }
  });
});

describe('the worker’s warm-up page', () => {
  // The page compiles the reader's code for each kind of block and mark
  // before the first document comes: a kind missing from it is read cold.
  it('holds every kind of block and mark the reader gives, read without refusal', () => {
    const reply = answerParseRequest({ id: 2, text: WARM_UP_TEXT });
    expect(reply.ok).toBe(true);
    const kinds = new Set<string>();
    const tasks = new Set<unknown>();
    const walk = (n: { type: string; checked?: unknown; children?: unknown[] }) => {
      kinds.add(n.type);
      if (n.type === 'listItem') tasks.add(n.checked);
      for (const c of n.children ?? []) walk(c as typeof n);
    };
    walk(parseMarkdownTree(WARM_UP_TEXT));
    const expected = [
      ['heading', 'paragraph', 'blockquote', 'list', 'listItem', 'code', 'table', 'tableRow', 'tableCell', 'math'],
      ['thematicBreak', 'html', 'definition', 'footnoteDefinition'],
      ['text', 'emphasis', 'strong', 'inlineCode', 'delete', 'link', 'linkReference', 'image', 'inlineMath', 'break'],
      ['footnoteReference'],
    ].flat();
    expect(expected.filter((k) => !kinds.has(k))).toEqual([]);
    // Plain items and both states of a task item.
    expect([...tasks].sort()).toEqual([false, null, true].sort());
  });
});
