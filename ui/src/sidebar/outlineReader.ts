// Reading the outline of a Markdown text: its ATX headings outside fenced
// code, with their 0-based line. The reader can stop after any stretch of the
// text and go on later, so the outline of a long document is read in slices
// between frames on the page's own thread, without handing the whole text to
// a worker (copying a megabyte into a message holds the page for longer than
// a frame).

/** A heading of the outline: its level (1 to 6), its raw text and its 0-based line. */
export interface OutlineItem {
  level: number;
  text: string;
  line: number;
}

const FENCE = /^\s{0,3}(`{3,}|~{3,})/;
const HEADING = /^(#{1,6})\s+(.+?)\s*#*\s*$/;
// Lines that may open or close a fence or be a heading, found by one native
// search instead of splitting the text into lines.
const OUTLINE_CANDIDATE = /^(?:[^\S\n]{0,3}(?:```|~~~)|#)/gm;

export class OutlineReader {
  readonly items: OutlineItem[] = [];
  private fence: { ch: string; len: number } | null = null;
  private line = 0;
  private counted = 0;
  private readonly candidates = new RegExp(OUTLINE_CANDIDATE);
  private finished = false;

  constructor(private readonly text: string) {}

  get done(): boolean {
    return this.finished;
  }

  /** Reads the lines that start before `until` (a character offset); true once the text is read. */
  readUntil(until: number): boolean {
    const { text, candidates } = this;
    while (!this.finished) {
      const m = candidates.exec(text);
      if (!m) {
        this.finished = true;
        break;
      }
      const start = m.index;
      // `^` also matches after "\r" and the Unicode line separators; lines here end at "\n" only.
      if (start > 0 && text.charCodeAt(start - 1) !== 10) continue;
      for (let nl = text.indexOf('\n', this.counted); nl >= 0 && nl < start; nl = text.indexOf('\n', nl + 1)) this.line++;
      this.counted = start;
      const nl = text.indexOf('\n', start);
      const s = text.slice(start, nl < 0 ? text.length : nl);
      candidates.lastIndex = nl < 0 ? text.length : nl + 1;
      this.readLine(s);
      if (candidates.lastIndex >= until) break;
    }
    return this.finished;
  }

  private readLine(s: string): void {
    const f = FENCE.exec(s);
    if (f) {
      const run = f[1];
      if (!this.fence) this.fence = { ch: run[0], len: run.length };
      else if (run[0] === this.fence.ch && run.length >= this.fence.len) this.fence = null;
      return;
    }
    if (this.fence) return;
    const h = HEADING.exec(s);
    if (h) this.items.push({ level: h[1].length, text: h[2].trim(), line: this.line });
  }
}

/** The ATX headings of a Markdown text, outside fenced code, with their 0-based line. */
export function extractOutline(text: string): OutlineItem[] {
  const reader = new OutlineReader(text);
  reader.readUntil(Infinity);
  return reader.items;
}

/** Characters read between two pauses of `readOutlineInSlices`. */
export const OUTLINE_SLICE_CHARS = 128 * 1024;

/**
 * Reads the outline of `text`, waiting for `pause` after each slice of about
 * `sliceChars` characters; null when `cancelled` says so at a pause.
 */
export async function readOutlineInSlices(
  text: string,
  pause: () => Promise<void>,
  cancelled: () => boolean,
  sliceChars = OUTLINE_SLICE_CHARS,
): Promise<OutlineItem[] | null> {
  const reader = new OutlineReader(text);
  for (let until = sliceChars; !reader.readUntil(until); until += sliceChars) {
    await pause();
    if (cancelled()) return null;
  }
  return reader.items;
}
