// What the window holds of the source editor: its handle, and the properties
// it is created with. Kept apart from the editor itself, which loads lazily.
import type { CursorAnchor } from '../pane/anchors';
import type { FindOptions } from '../pane/findEngine';

export interface SourceEditorHandle {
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
}

export interface SourceEditorProps {
  tabId: string;
  initialText: string;
  initialCursorOffset: number;
  dark: boolean;
  onChange: (text: string) => void;
  onReady: (handle: SourceEditorHandle) => void;
}
