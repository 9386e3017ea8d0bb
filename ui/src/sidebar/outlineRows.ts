// The outline as the page keeps it between readings of the text. A reading
// whose headings equal the last one's gives back the last array itself, so
// the sidebar does not render at all after a pause in typing that changed no
// heading; and every heading has a key that does not depend on its position,
// so a heading added, removed or moved down by new lines renders only its own
// row, not the rows after it.
import type { OutlineItem } from './outlineReader';

function sameItem(a: OutlineItem, b: OutlineItem): boolean {
  return a.level === b.level && a.text === b.text && a.line === b.line;
}

/** `next`, or `prev` itself when both hold the same headings at the same lines. */
export function keepOutline(prev: OutlineItem[] | null, next: OutlineItem[]): OutlineItem[] {
  if (!prev || prev.length !== next.length) return next;
  for (let i = 0; i < next.length; i++) if (!sameItem(prev[i], next[i])) return next;
  return prev;
}

/**
 * The row key of each heading: its level and text, and how many headings
 * with the same level and text come before it. Lines are left out, so text
 * typed above a heading leaves its key as it was.
 */
export function outlineKeys(items: readonly OutlineItem[]): string[] {
  const seen = new Map<string, number>();
  return items.map((item) => {
    const base = `${item.level}\u0000${item.text}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}\u0000${n}`;
  });
}
