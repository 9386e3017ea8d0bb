// What the window holds of the source editor: its handle, and the properties
// it is created with. Kept apart from the editor itself, which loads lazily.
import type { CountsDelta } from '../blockCounts';
import type { CursorAnchor } from '../pane/anchors';
import type { FindOptions } from '../pane/findEngine';

export interface SourceEditorHandle {
  /** The tab whose text it shows. */
  tabId: string;
  jumpToLine: (line: number) => void;
  getAnchor: () => CursorAnchor;
  focus: () => void;
  hasSelection: () => boolean;
  findAll: (query: string, opts: FindOptions) => number;
  gotoMatch: (index: number) => number;
  replaceCurrent: (text: string) => boolean;
  replaceAll: (text: string) => number;
  clearFind: () => void;
  /** The whole text, as find searches it. */
  searchText: () => string;
  /** Hands an edit the tab has not got yet to the tab (`onChange`) now; true when there was one. */
  flushText: () => boolean;
}

export interface SourceEditorProps {
  tabId: string;
  initialText: string;
  initialCursorOffset: number;
  dark: boolean;
  /** The editor's text, after an edit: when a flow takes it, when the editor goes, and when a pause cannot be told as counts. */
  onChange: (text: string) => void;
  /** When typing pauses: how the counts of the editor's text differ from those of the text last reported (the tab stays edited). Without it a pause reports the text. */
  onEditCounts?: (delta: CountsDelta) => void;
  /** True on the first edit after the last report; false when the text went back to the reported one before its report was due. */
  onEditPending?: (pending: boolean) => void;
  onReady: (handle: SourceEditorHandle) => void;
  /** Line and column of the cursor, for the status bar: once shown, then as the selection moves (one call a frame). */
  onCursor?: (pos: { line: number; col: number }) => void;
}
