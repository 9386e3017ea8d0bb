// Word import with a time budget, in a worker so that the window answers
// while a large document converts. Where no worker can run, the conversion
// runs on the page as it did before. Every failure reads in Chinese.
import { BudgetedWorker, type BudgetWorker } from '../workers/budgetedWorker';
import { processTimeMeter, type RunningTimeMeter } from '../workers/runningTime';
import type { DocxReply, DocxRequest } from './docxImport.worker';
import { docxToMarkdown } from './convert';
import { DOCX_SUPERSEDED, DOCX_WORKER_DIED, docxFailureText, docxOverBudgetText } from './docxErrors';

/**
 * How long one Word file may take to convert: on a machine busy with other
 * programs, past the first second it counts the processor time the page got,
 * as a document's parse does.
 */
export const DOCX_BUDGET_MS = 120_000;

export type DocxWorker = BudgetWorker<DocxRequest>;

export class DocxImporter {
  readonly #worker: BudgetedWorker<DocxRequest, DocxReply>;
  readonly #budgetMs: number;

  constructor(spawn: () => DocxWorker | null, budgetMs = DOCX_BUDGET_MS, runningTime: () => RunningTimeMeter = () => processTimeMeter()) {
    this.#budgetMs = budgetMs;
    this.#worker = new BudgetedWorker(spawn, {
      budgetMs,
      runningTime,
      unavailableWarning: 'Word 转换线程无法启动，改在页面上转换',
      loadingPastBudgetIsUnavailable: true,
      unpostableIsUnavailable: true,
    });
  }

  /** The Markdown of a Word file; rejects with a Chinese message. */
  async toMarkdown(bytes: ArrayBuffer): Promise<string> {
    const run = this.#worker.run({ bytes });
    const outcome = run ? await run : null;
    if (!outcome || outcome.kind === 'unavailable') return docxOnPage(bytes);
    switch (outcome.kind) {
      case 'reply':
        if (outcome.reply.ok) return outcome.reply.markdown;
        throw new Error(outcome.reply.message);
      case 'overBudget':
        throw new Error(docxOverBudgetText(Math.round(this.#budgetMs / 1000)));
      case 'failed':
        throw new Error(DOCX_WORKER_DIED);
      case 'cancelled':
        throw new Error(DOCX_SUPERSEDED);
    }
  }
}

async function docxOnPage(bytes: ArrayBuffer): Promise<string> {
  try {
    return await docxToMarkdown(bytes);
  } catch (e) {
    throw new Error(docxFailureText(e));
  }
}

function spawnDocxWorker(): DocxWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./docxImport.worker.ts', import.meta.url), { type: 'module' }) as unknown as DocxWorker;
}

/** The page's one Word importer; its worker starts at the first import. */
export const docxImporter = new DocxImporter(spawnDocxWorker);
