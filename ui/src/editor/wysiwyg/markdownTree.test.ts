import { EditMap } from 'micromark-util-edit-map';
import { describe, expect, it } from 'vitest';
import { consumeInPlace } from '../../common/editMapInPlace';
import { answerParseRequest, type ParseReply } from './markdownTree';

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
