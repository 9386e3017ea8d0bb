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
import { workerPoolSize } from '../workers/poolSize';

export type { ColourReply, ColourRequest, CodeToColour };

/** Coloured HTML of code blocks by language and code text, as `highlightCode` gives it. */
export type CodeColours = Map<string, Map<string, string>>;

export const colourOf = (colours: CodeColours, lang: string, code: string): string | undefined =>
  colours.get(lang)?.get(code);

const FENCE = /^( {0,3})(`{3,}|~{3,})(.*?)\r?$/;

/**
 * The fenced code blocks of the text, found by a quick look at its lines
 * before the text is read: blocks that start at the margin (up to three
 * spaces in), in a known language whose name has no escapes. A block seen
 * wrongly here only means work for nothing, since colours are looked up by
 * the exact code; the blocks the read finds that are not here are coloured
 * after the read.
 */
export function fencedCode(text: string): CodeToColour[] {
  const out: CodeToColour[] = [];
  const seen = new Set<string>();
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const open = FENCE.exec(lines[i]);
    if (!open) continue;
    const [, indent, fence, info] = open;
    if (fence[0] === '`' && info.includes('`')) continue;
    const lang = info.trim().split(/\s/, 1)[0];
    const close = new RegExp(`^ {0,3}${fence[0]}{${fence.length},}[ \\t\\r]*$`);
    const body: string[] = [];
    let j = i + 1;
    for (; j < lines.length && !close.test(lines[j]); j++) {
      // the opening's indent comes off each line, as far as it goes
      const line = lines[j];
      let k = 0;
      while (k < indent.length && line[k] === ' ') k++;
      body.push(line.slice(k));
    }
    if (j === lines.length) break;
    i = j;
    if (!lang || /[\\&\r]/.test(lang) || grammarOf(lang) === undefined) continue;
    // the line ending before the closing fence is not code (nor its CR)
    const value = body.join('\n').replace(/\r$/, '');
    const code = value ? value + '\n' : '';
    const key = `${lang}\n${code}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ lang, code });
  }
  return out;
}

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

/** Code (UTF-16 units) for each worker beyond the first: a worker of its own
 *  loads the highlighter again, worth it only for much code. */
export const CODE_PER_WORKER = 8 * 1024;

/**
 * The blocks cut into at most `count` shares, and at most one for each
 * `codePerShare` of code, each share whole grammars: the grammars by their
 * code's length, largest first, each to the share with the least code so far.
 */
export function sharesByGrammar(blocks: CodeToColour[], count: number, codePerShare = CODE_PER_WORKER): CodeToColour[][] {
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
  const code = sorted.reduce((n, g) => n + g.size, 0);
  const most = Math.min(count, sorted.length, Math.ceil(code / codePerShare));
  const shares = Array.from({ length: Math.max(1, most) }, () => ({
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
 * Colours with up to `count` workers from `spawn` (and one for each
 * `codePerWorker` of code), one share of grammars each.
 * Workers keep their places: the first share goes to the first free worker,
 * and so on, so that the next export of a document naming the same grammars
 * gives each worker the grammars it compiled. Workers end `idleMs` after the
 * last colouring; a worker that failed ends at once and its blocks are left
 * to the page.
 */
export function makeWorkerColourer(
  spawn: () => ColourWorker,
  count: number,
  idleMs = IDLE_COLOUR_WORKERS_END_MS,
  codePerWorker = CODE_PER_WORKER,
): Colourer {
  const places: { worker: ColourWorker; busy: boolean }[] = [];
  let running = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let nextId = 0;
  const endIdle = () => {
    timer = null;
    for (const p of places) p.worker.terminate();
    places.length = 0;
  };

  return (blocks) =>
    new Promise<CodeColours>((resolve) => {
      const colours: CodeColours = new Map();
      const shares = sharesByGrammar(blocks, count, codePerWorker);
      if (shares.length === 0) {
        resolve(colours);
        return;
      }
      if (timer !== null) clearTimeout(timer);
      timer = null;
      running++;
      let waiting = shares.length;
      const settle = () => {
        if (--waiting > 0) return;
        if (--running === 0 && places.length > 0) timer = setTimeout(endIdle, idleMs);
        resolve(colours);
      };
      for (const share of shares) {
        let place = places.find((p) => !p.busy);
        if (!place) {
          try {
            place = { worker: spawn(), busy: false };
          } catch {
            settle();
            continue;
          }
          places.push(place);
        }
        const p = place;
        const w = p.worker;
        p.busy = true;
        const id = nextId++;
        let done = false;
        const finish = (ok: boolean) => {
          if (done) return;
          done = true;
          w.onmessage = null;
          w.onerror = null;
          p.busy = false;
          if (!ok) {
            w.terminate();
            places.splice(places.indexOf(p), 1);
          }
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
      }
    });
}

let pageColourer: Colourer | null | undefined;

/** The page's colourer over workers, or null where no worker runs. */
function workerColourer(): Colourer | null {
  if (pageColourer !== undefined) return pageColourer;
  if (typeof Worker === 'undefined') return (pageColourer = null);
  const count = workerPoolSize(MAX_COLOUR_WORKERS);
  return (pageColourer = makeWorkerColourer(
    () => new Worker(new URL('./colourCode.worker.ts', import.meta.url), { type: 'module' }) as unknown as ColourWorker,
    count,
  ));
}

/** The colouring of one export's code, started before its text is read. */
export interface CodeColouring {
  /** All the colours, once the tree's blocks not seen before the read are coloured too. */
  withTree(tree: MdastRoot): Promise<CodeColours>;
}

const colourSafely = (colourer: Colourer, blocks: CodeToColour[]): Promise<CodeColours> =>
  blocks.length === 0 ? Promise.resolve(new Map()) : colourer(blocks).catch(() => new Map());

/**
 * Starts colouring the text's fenced code in workers at once, while the text
 * is being read; the tree's other blocks follow when it is read. Colours
 * nothing where no worker runs: the page colours it all.
 */
export function colourCode(text: string, colourer: Colourer | null = workerColourer()): CodeColouring {
  if (!colourer) return { withTree: async () => new Map() };
  const early = fencedCode(text);
  const earlyColours = colourSafely(colourer, early);
  return {
    async withTree(tree) {
      const seen = new Set(early.map((b) => `${b.lang}\n${b.code}`));
      const rest = codeToColour(tree).filter((b) => !seen.has(`${b.lang}\n${b.code}`));
      const [first, second] = await Promise.all([earlyColours, colourSafely(colourer, rest)]);
      for (const [lang, byCode] of second) {
        const into = first.get(lang);
        if (!into) first.set(lang, byCode);
        else for (const [code, html] of byCode) into.set(code, html);
      }
      return first;
    },
  };
}
