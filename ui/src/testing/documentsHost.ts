// The document flows' host as a test window has it: the tabs in a store, the
// files' states in a map, errors, notices and deleted drafts recorded, and no
// editor (nothing to flush, remount or focus).
import type { DocumentsBridge, DocumentsHost, FileStamp } from '../editor/documents';
import type { TabsAction, TabsState } from '../editor/tabs';
import type { Store } from '../common/store';

export interface TestWindowRecords {
  notices: string[];
  errors: string[];
  deleted: string[];
}

export function testDocumentsHost(
  bridge: DocumentsBridge,
  tabs: Store<TabsState, TabsAction>,
  fileStats: Map<string, FileStamp>,
  records: TestWindowRecords,
  askAboutOutsideChange: (id: string, seen?: FileStamp) => void,
): DocumentsHost {
  return {
    bridge,
    tabs: tabs.getState,
    dispatch: tabs.dispatch,
    workspaceRoot: () => null,
    showError: (m) => m !== null && records.errors.push(m),
    showNotice: (m) => records.notices.push(m),
    bumpTreeRefresh: () => undefined,
    remountEditor: () => undefined,
    flushEditor: () => undefined,
    rememberRecentFile: () => undefined,
    setFileStat: (id, st) => (st ? fileStats.set(id, st) : fileStats.delete(id)),
    fileStat: (id) => fileStats.get(id),
    focusOnReady: () => undefined,
    leaveSourceMode: () => undefined,
    setPendingConversion: () => undefined,
    pendingConversion: () => null,
    setClosePrompt: () => undefined,
    deleteDraft: (k) => void records.deleted.push(k),
    askAboutOutsideChange,
  };
}
