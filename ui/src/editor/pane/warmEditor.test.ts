// @vitest-environment jsdom
// The warm-up editor: built like a document's editor from the worker's tree
// of the warm-up page, never in the document, once per page and late.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerParseRequest, type ParseRequest } from '../wysiwyg/markdownTree';
import { TreeParser, treeParser, type ParseWorker } from '../wysiwyg/parseClient';
import { WARM_UP_TEXT } from '../wysiwyg/warmUpText';
import { WARM_UP_DELAY_MS, warmEditor, warmEditorSoon } from './warmEditor';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';

/** A worker on the page's thread that answers with the real parse (or never), keeping what it was asked. */
class InPageWorker implements ParseWorker {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  asked: string[] = [];
  constructor(private answers: boolean) {
    setTimeout(() => this.onmessage?.({ data: { ready: true } }));
  }
  postMessage(req: ParseRequest) {
    this.asked.push(req.text);
    if (this.answers) setTimeout(() => this.onmessage?.({ data: answerParseRequest(req) }));
  }
  terminate() {}
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the warm-up editor', () => {
  it('is built from the worker’s tree, every kind of block, outside the document', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    document.body.innerHTML = '<p id="page">the page</p>';
    const worker = new InPageWorker(true);
    const kinds = await warmEditor(new TreeParser(() => worker, 5000));
    expect(worker.asked).toEqual([WARM_UP_TEXT]);
    const expected = [
      'heading',
      'paragraph',
      'bullet_list',
      'ordered_list',
      'list_item',
      'blockquote',
      'code_block',
      'table',
      'table_header',
      'table_cell',
      'math_block',
      'math_inline',
      'html',
      'hr',
      'image',
      'hardbreak',
      'footnote_definition',
      'footnote_reference',
    ];
    expect(expected.filter((k) => !kinds.includes(k))).toEqual([]);
    expect(document.body.innerHTML).toBe('<p id="page">the page</p>');
  });

  it('that cannot be built in the budget is given up without a failure', async () => {
    const worker = new InPageWorker(false);
    expect(await warmEditor(new TreeParser(() => worker, 30))).toEqual([]);
    expect(worker.asked).toEqual([WARM_UP_TEXT]);
  });

  it('is built once per page, only after the delay', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const parse = vi.spyOn(treeParser, 'parse').mockResolvedValue({ kind: 'cancelled' });
    warmEditorSoon();
    warmEditorSoon();
    vi.advanceTimersByTime(WARM_UP_DELAY_MS - 1);
    expect(parse).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(parse.mock.calls.map((c) => c[0])).toEqual([WARM_UP_TEXT]);
    warmEditorSoon();
    vi.advanceTimersByTime(WARM_UP_DELAY_MS * 2);
    expect(parse).toHaveBeenCalledTimes(1);
  });
});
