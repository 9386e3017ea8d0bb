// Word, character and line counts of a document kept per block, where the
// blocks are the pieces of the Markdown text between blank-line separators
// ("\n\n"). All three counts add up over such pieces: no word runs across a
// line break, and the separators add two characters and two line breaks each.
// A new text recounts only the blocks that differ from the previous text's
// blocks at the same place counted from either end.
import { countChars, countWords } from './tabs';

export interface TextCounts {
  words: number;
  chars: number;
  lines: number;
}

export const NO_COUNTS: TextCounts = { words: 0, chars: 0, lines: 0 };

const SEPARATOR = '\n\n';

interface Block {
  text: string;
  words: number;
  chars: number;
  breaks: number;
}

function countBreaks(text: string): number {
  let n = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

function countBlock(text: string): Block {
  return { text, words: countWords(text), chars: countChars(text), breaks: countBreaks(text) };
}

export class BlockCounts {
  private blocks: Block[] = [];
  private words = 0;
  private chars = 0;
  private breaks = 0;
  /** Blocks counted by the last update (for tests and measurements). */
  recounted = 0;

  update(text: string): TextCounts {
    const parts = text.split(SEPARATOR);
    const old = this.blocks;
    let head = 0;
    while (head < parts.length && head < old.length && parts[head] === old[head].text) head++;
    let tail = 0;
    while (
      tail < parts.length - head &&
      tail < old.length - head &&
      parts[parts.length - 1 - tail] === old[old.length - 1 - tail].text
    )
      tail++;
    const removed = old.slice(head, old.length - tail);
    const added = parts.slice(head, parts.length - tail).map(countBlock);
    for (const b of removed) this.add(b, -1);
    for (const b of added) this.add(b, 1);
    this.blocks = [...old.slice(0, head), ...added, ...old.slice(old.length - tail)];
    this.recounted = added.length;
    return this.counts();
  }

  counts(): TextCounts {
    const seps = Math.max(0, this.blocks.length - 1) * SEPARATOR.length;
    return { words: this.words, chars: this.chars + seps, lines: this.breaks + seps + 1 };
  }

  private add(b: Block, sign: 1 | -1) {
    this.words += sign * b.words;
    this.chars += sign * b.chars;
    this.breaks += sign * b.breaks;
  }
}
