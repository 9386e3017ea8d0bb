// Autosave: at its period, every dirty tab that has a file is saved silently,
// except a tab whose file changed on disk without the user deciding about it
// (its stored disk state differs from the disk's), a tab in the outside-change
// question, and a tab being written right now.
import type { FileStat } from '../bridge/platform';
import { stampOf, type Documents, type FileStamp } from '../editor/documents';
import { isDirty } from '../editor/tabs';
import type { UiPreferences } from '../common/preferences';
import { sameStamp, type OwnWrites } from './ownWrites';

export const AUTOSAVE_DEFAULT_SECONDS = 30;
export const AUTOSAVE_MIN_SECONDS = 10;
export const AUTOSAVE_MAX_SECONDS = 600;

/** The timer's period in ms, or null when autosave is off. A value that is
 *  not a finite number means the default. */
export function autosavePeriodMs(prefs: Pick<UiPreferences, 'autosave' | 'autosaveSeconds'>): number | null {
  if (!prefs.autosave) return null;
  const raw = Number(prefs.autosaveSeconds);
  const seconds = Number.isFinite(raw) ? raw : AUTOSAVE_DEFAULT_SECONDS;
  return Math.min(AUTOSAVE_MAX_SECONDS, Math.max(AUTOSAVE_MIN_SECONDS, seconds)) * 1000;
}

export interface AutosaveDeps {
  docs: Pick<Documents, 'takeAllPendingText' | 'takePendingText' | 'saveDocument'>;
  statFile(path: string): Promise<FileStat>;
  fileStats: Map<string, FileStamp>;
  writes: Pick<OwnWrites, 'isWriting' | 'lastWritten'>;
  /** Tabs in the outside-change question. */
  conflictTabs(): string[];
}

/** One autosave tick; resolves when the saves it started have ended. */
export async function autosaveTick(d: AutosaveDeps): Promise<void> {
  const asked = d.conflictTabs();
  const started: Promise<unknown>[] = [];
  for (const tab of d.docs.takeAllPendingText().tabs) {
    const path = tab.path;
    if (!path || !isDirty(tab) || asked.includes(tab.id) || d.writes.isWriting(path)) continue;
    started.push(
      (async () => {
        const stored = d.fileStats.get(tab.id);
        if (stored) {
          const st = await d.statFile(path);
          const disk = stampOf(st);
          if (st.exists && !sameStamp(disk, stored) && !sameStamp(disk, d.writes.lastWritten(path))) return;
        }
        const latest = d.docs.takePendingText(tab.id);
        if (!latest || latest.path !== path || !isDirty(latest) || d.conflictTabs().includes(tab.id)) return;
        await d.docs.saveDocument(latest, false, true);
      })().catch(() => undefined),
    );
  }
  await Promise.all(started);
}
