// What a window does when it is asked to close: every dirty tab is kept as a
// recovery draft; a window whose untitled work could not be kept stays open;
// dirty documents with a path are asked about; otherwise the window goes.
import type { RecoveryEntry } from '../bridge/platform';
import { docKeyOf, isDirty, type Tab } from '../editor/tabs';

export type CloseDecision =
  | { kind: 'destroy' }
  | { kind: 'ask'; titles: string[] }
  | { kind: 'keep'; message: string };

/** The documents the quit question asks about: the dirty ones with a file. */
export function askedAtQuit(tabs: readonly Tab[]): Tab[] {
  return tabs.filter((t) => t.path && isDirty(t));
}

export function draftsFailedMessage(titles: string[]): string {
  return `未能留存未命名文档「${titles.join('、')}」的草稿，窗口保持打开。请先保存这些文档，或关闭它们的标签页后再退出。`;
}

export async function decideClose(
  tabs: Tab[],
  saveDraft: ((entry: RecoveryEntry) => Promise<boolean>) | null,
  now: number,
): Promise<CloseDecision> {
  const dirty = tabs.filter(isDirty);
  const written = await Promise.all(
    dirty.map(async (t) => {
      if (!saveDraft) return false;
      try {
        return await saveDraft({ docKey: docKeyOf(t), path: t.path, title: t.title, content: t.content, updatedAt: now });
      } catch {
        return false;
      }
    }),
  );
  const lost = dirty.filter((t, i) => !t.path && !written[i]);
  if (lost.length) return { kind: 'keep', message: draftsFailedMessage(lost.map((t) => t.title)) };
  const withPath = askedAtQuit(dirty);
  if (withPath.length) return { kind: 'ask', titles: withPath.map((t) => t.title) };
  return { kind: 'destroy' };
}
