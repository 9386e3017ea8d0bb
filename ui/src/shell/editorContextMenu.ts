// The editor's context menu: what it was opened on, and its entries with
// their action ids. The image menu is offered for an image under the
// pointer; the text menu otherwise, without formatting entries in source mode.
import { needsUpload } from '../imageRules/classify';

export interface EditorMenuState {
  x: number;
  y: number;
  hasSelection: boolean;
  /** The source of the image under the pointer, as written in the document. */
  imageSrc: string | null;
  imageEl: Element | null;
  /** The tab of that image. */
  tabId: string | null;
}

export type EditorMenuAction =
  | 'link'
  | 'imageSize'
  | 'uploadS3'
  | 'cut'
  | 'copy'
  | 'paste'
  | 'selectAll'
  | 'bold'
  | 'italic'
  | 'strikethrough'
  | 'inlineCode'
  | 'toggleSource';

export type EditorMenuEntry = { divider: true } | { divider?: false; label: string; action: EditorMenuAction; disabled?: boolean };

export const EDITOR_MENU_WIDTH = 188;

const divider = { divider: true } as const;

/** The entries of the menu for its state and the editing mode. */
export function editorMenuEntries(menu: Pick<EditorMenuState, 'hasSelection' | 'imageSrc'>, sourceMode: boolean): EditorMenuEntry[] {
  const noSelection = !menu.hasSelection;
  const clipboard: EditorMenuEntry[] = [
    { label: '剪切', action: 'cut', disabled: noSelection },
    { label: '复制', action: 'copy', disabled: noSelection },
    { label: '粘贴', action: 'paste' },
  ];
  if (menu.imageSrc !== null) {
    return [
      { label: '超链接…', action: 'link' },
      { label: '调整图片大小…', action: 'imageSize' },
      ...(needsUpload(menu.imageSrc) ? [{ label: '上传到 S3', action: 'uploadS3' } as const] : []),
      divider,
      ...clipboard,
    ];
  }
  return [
    ...clipboard,
    { label: '全选', action: 'selectAll' },
    ...(sourceMode
      ? []
      : [
          divider,
          { label: '加粗', action: 'bold' } as const,
          { label: '斜体', action: 'italic' } as const,
          { label: '删除线', action: 'strikethrough' } as const,
          { label: '行内代码', action: 'inlineCode' } as const,
          { label: '超链接…', action: 'link' } as const,
        ]),
    divider,
    { label: sourceMode ? '即时渲染' : '源码模式', action: 'toggleSource' },
  ];
}

/** The height the menu is expected to take, for keeping it inside the window. */
export function editorMenuHeight(menu: Pick<EditorMenuState, 'imageSrc'>, sourceMode: boolean): number {
  if (menu.imageSrc !== null) return needsUpload(menu.imageSrc) ? 292 : 252;
  return sourceMode ? 236 : 388;
}
