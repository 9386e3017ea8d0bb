// Colouring an export's code blocks in workers. The first colouring of a
// grammar is most of the cost of a window's first export (the grammar's
// expressions are compiled as its rules are first met), so the blocks are
// grouped by grammar and each worker colours whole grammars: the grammars
// compile at the same time, and beside the page's own work on the document.
// What a worker did not colour (a failed worker, a block it could not do, a
// page without workers) is coloured on the page as before, so the page is the
// same either way.
import type { Code, Root as MdastRoot, RootContent } from 'mdast';
import type { ColourReply, ColourRequest, CodeToColour } from './colourCode';
import { grammarOf } from './highlight';

export type { ColourReply, ColourRequest, CodeToColour };

/** Coloured HTML of code blocks by language and code text, as `highlightCode` gives it. */
export type CodeColours = Map<string, Map<string, string>>;

export const colourOf = (colours: CodeColours, lang: string, code: string): string | undefined =>
  colours.get(lang)?.get(code);

/**
 * The code blocks of the tree worth colouring, one of each language and code
 * text, in the form the page's HTML gives them: the language of the fence and
 * the code with the line ending the HTML adds.
 */
export function codeToColour(tree: MdastRoot): CodeToColour[] {
  const seen = new Map<string, Set<string>>();
  const out: CodeToColour[] = [];
  const walk = (node: MdastRoot | RootContent) => {
    if (node.type === 'code') {
      const { lang, value } = node as Code;
      if (lang && grammarOf(lang) !== undefined) {
        const code = value ? value + '\n' : '';
        let codes = seen.get(lang);
        if (!codes) seen.set(lang, (codes = new Set()));
        if (!codes.has(code)) {
          codes.add(code);
          out.push({ lang, code });
        }
      }
      return;
    }
    if ('children' in node) for (const c of node.children) walk(c);
  };
  walk(tree);
  return out;
}

/**
 * The blocks cut into at most `count` shares, each share whole grammars: the
 * grammars by their code's length, largest first, each to the share with the
 * least code so far.
 */
export function sharesByGrammar(blocks: CodeToColour[], count: number): CodeToColour[][] {
  const groups = new Map<object, { blocks: CodeToColour[]; size: number }>();
  for (const b of blocks) {
    const g = grammarOf(b.lang);
    if (g === undefined) continue;
    let group = groups.get(g);
    if (!group) groups.set(g, (group = { blocks: [], size: 0 }));
    group.blocks.push(b);
    group.size += b.code.length;
  }
  const sorted = [...groups.values()].sort((a, b) => b.size - a.size);
  const shares = Array.from({ length: Math.max(1, Math.min(count, sorted.length)) }, () => ({
    blocks: [] as CodeToColour[],
    size: 0,
  }));
  for (const group of sorted) {
    let least = shares[0];
    for (const s of shares) if (s.size < least.size) least = s;
    least.blocks.push(...group.blocks);
    least.size += group.size;
  }
  return shares.map((s) => s.blocks).filter((s) => s.length > 0);
}

/** The part of a `Worker` the colouring uses. */
export interface ColourWorker {
  postMessage(message: ColourRequest): void;
  terminate(): void;
  onmessage: ((e: { data: ColourReply }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

/** Colours blocks in workers; what it could not colour is left out of the answer. Never rejects. */
export type Colourer = (blocks: CodeToColour[]) => Promise<CodeColours>;

/** Workers colouring at once, at most; fewer on a machine with fewer cores. */
export const MAX_COLOUR_WORKERS = 4;
/** Workers are kept this long after a colouring, with their grammars compiled. */
export const IDLE_COLOUR_WORKERS_END_MS = 30_000;

/**
 * Colours with up to `count` workers from `spawn`, one share of grammars each.
 * The kept workers are given the same grammars again when the document names
 * the same ones (shares go out in the same order). A worker that failed ends
 * at once; its blocks are left to the page.
 */
export function makeWorkerColourer(
  spawn: () => ColourWorker,
  count: number,
  idleMs = IDLE_COLOUR_WORKERS_END_MS,
): Colourer {
  let idle: ColourWorker[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let nextId = 0;
  const endIdle = () => {
    timer = null;
    for (const w of idle) w.terminate();
    idle = [];
  };

  return (blocks) =>
    new Promise<CodeColours>((resolve) => {
      const colours: CodeColours = new Map();
      const shares = sharesByGrammar(blocks, count);
      if (shares.length === 0) {
        resolve(colours);
        return;
      }
      if (timer !== null) clearTimeout(timer);
      timer = null;
      const workers = idle.splice(0, shares.length);
      endIdle();
      // In share order, so that the next export gives each the same grammars.
      const kept: (ColourWorker | undefined)[] = [];
      let waiting = shares.length;
      const settle = () => {
        if (--waiting > 0) return;
        for (const w of kept) if (w) idle.push(w);
        if (idle.length > 0) timer = setTimeout(endIdle, idleMs);
        resolve(colours);
      };
      shares.forEach((share, i) => {
        let w: ColourWorker;
        try {
          w = workers[i] ?? spawn();
        } catch {
          settle();
          return;
        }
        const id = nextId++;
        let done = false;
        const finish = (ok: boolean) => {
          if (done) return;
          done = true;
          w.onmessage = null;
          w.onerror = null;
          if (ok) kept[i] = w;
          else w.terminate();
          settle();
        };
        w.onmessage = (e) => {
          const reply = e.data;
          if (reply.id !== id) return;
          if (reply.ok) {
            share.forEach((b, k) => {
              const html = reply.html[k];
              if (typeof html !== 'string') return;
              let byCode = colours.get(b.lang);
              if (!byCode) colours.set(b.lang, (byCode = new Map()));
              byCode.set(b.code, html);
            });
          }
          finish(reply.ok);
        };
        w.onerror = () => finish(false);
        try {
          w.postMessage({ id, blocks: share });
        } catch {
          finish(false);
        }
      });
    });
}

let pageColourer: Colourer | null | undefined;

/** The page's colourer over workers, or null where no worker runs. */
function workerColourer(): Colourer | null {
  if (pageColourer !== undefined) return pageColourer;
  if (typeof Worker === 'undefined') return (pageColourer = null);
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  const count = Math.max(1, Math.min(MAX_COLOUR_WORKERS, cores - 1));
  return (pageColourer = makeWorkerColourer(
    () => new Worker(new URL('./colourCode.worker.ts', import.meta.url), { type: 'module' }) as unknown as ColourWorker,
    count,
  ));
}

const NONE: Promise<CodeColours> = Promise.resolve(new Map());

/** Starts colouring the tree's code blocks in workers; an empty answer where no worker runs. */
export function colourCodeAhead(tree: MdastRoot, colourer: Colourer | null = workerColourer()): Promise<CodeColours> {
  if (!colourer) return NONE;
  const blocks = codeToColour(tree);
  return blocks.length === 0 ? NONE : colourer(blocks).catch(() => new Map());
}
