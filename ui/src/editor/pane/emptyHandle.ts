// What the rest of the interface holds of a pane: its handle, and the handle
// of no pane. Kept apart from the handle's implementation, which needs the
// editor's code, so the shell can hold handles before that code has loaded.
import type { CursorLineCol, Editor } from '../wysiwyg/editorSetup';
import type { ImageInfo, ImageUpdate } from '../wysiwyg/imageOps';
import type { CursorAnchor } from './anchors';
import type { FindOptions } from './findEngine';

export interface EditorPaneHandle {
  editor: Editor | null;
  jumpToHeading: (text: string) => void;
  getAnchor: () => CursorAnchor | null;
  setCursorByAnchor: (anchor: CursorAnchor) => void;
  /** The cursor's line and column while the editor has the keyboard focus, else null. */
  focusedCursor: () => CursorLineCol | null;
  /** Puts the cursor on that line (the last one when the document is shorter), at that column or the line's end. */
  setCursorAt: (pos: CursorLineCol) => void;
  findAll: (query: string, opts: FindOptions) => number;
  gotoMatch: (index: number) => number;
  replaceCurrent: (text: string) => boolean;
  replaceAll: (text: string) => number;
  clearFind: () => void;
  /** The document text between the selection's ends, blocks joined without separator. */
  selectedText: () => string;
  listImages: () => string[];
  replaceImageSrc: (from: string, to: string) => number;
  imageSrcForElement: (el: Element) => string | null;
  imageInfoForElement: (el: Element) => ImageInfo | null;
  updateImageForElement: (el: Element, update: ImageUpdate) => boolean;
  selectImageForElement: (el: Element) => boolean;
  /**
   * Reports at once an edit whose text the tab has not got yet (every flow
   * that reads the tab calls it first); returns that text, or null when there
   * was none (the tab's text is current).
   */
  flushMarkdown: () => string | null;
}

const noop = () => {};

export const emptyPaneHandle: EditorPaneHandle = Object.freeze({
  editor: null,
  jumpToHeading: noop,
  getAnchor: () => null,
  setCursorByAnchor: noop,
  focusedCursor: () => null,
  setCursorAt: noop,
  findAll: () => 0,
  gotoMatch: () => -1,
  replaceCurrent: () => false,
  replaceAll: () => 0,
  clearFind: noop,
  selectedText: () => '',
  listImages: () => [],
  replaceImageSrc: () => 0,
  imageSrcForElement: () => null,
  imageInfoForElement: () => null,
  updateImageForElement: () => false,
  selectImageForElement: () => false,
  flushMarkdown: () => null,
});

