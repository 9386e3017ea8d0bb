// The menu table of the window's menu bar: every entry of every menu, with
// its shortcut text, check mark and the rule that disables it. Each action is
// always given; an entry is disabled only by its own rule, and a check mark
// shows the state it stands for, also while the entry is disabled.
import { baseName } from '../bridge/paths';
import type { UiPreferences } from '../common/preferences';

export interface MenuItem {
  label: string;
  shortcut?: string;
  checked?: boolean;
  disabled?: boolean;
  divider?: boolean;
  onClick?: () => void;
}

export interface Menu {
  label: string;
  items: MenuItem[];
}

export type EditorCommand =
  | 'paragraph' | 'heading' | 'blockquote' | 'bulletList' | 'orderedList' | 'codeBlock'
  | 'insertTable' | 'insertMathBlock' | 'insertMermaidBlock' | 'hr'
  | 'bold' | 'italic' | 'strikethrough' | 'inlineCode' | 'undo' | 'redo';

export interface MenuActions {
  newDocument: () => void;
  openFile: () => void;
  openRecent: (path: string) => void;
  save: () => void;
  saveAs: () => void;
  closeTab: () => void;
  zoomIn: () => void;
  zoomOut: () => void;
  zoomReset: () => void;
  cut: () => void;
  copy: () => void;
  selectAll: () => void;
  shortcuts: () => void;
  about: () => void;
  fileAssociation: () => void;
  openFolder: () => void;
  openInNewWindow: () => void;
  importDocument: () => void;
  exportDocument: () => void;
  print: () => void;
  uploadImages: () => void;
  s3Settings: () => void;
  paste: () => void;
  find: () => void;
  replace: () => void;
  /** Runs an editor command on the active editor; nothing without an editor. */
  editorCommand: (cmd: EditorCommand, payload?: unknown) => void;
  link: () => void;
  image: () => void;
  attachment: () => void;
  toggleSidebar: () => void;
  showFiles: () => void;
  showOutline: () => void;
  toggleSourceMode: () => void;
  toggleAutosave: () => void;
  toggleFocusMode: () => void;
  toggleTypewriter: () => void;
  setDocTheme: (id: string) => void;
  appearance: () => void;
}

export interface MenuState {
  hasTab: boolean;
  activeHasPath: boolean;
  sourceMode: boolean;
  desktop: boolean;
  recentPaths: string[];
  sidebar: boolean;
  sidebarMode: 'outline' | 'files' | 'search';
  autosave: boolean;
  autosaveSeconds: number;
  focusMode: boolean;
  typewriter: boolean;
  docTheme: string;
  themes: readonly { id: string; name: string }[];
}

/** A menu entry: its check mark states the preference or mode it stands
 *  for, whether or not the entry can change it now. */
function entry(
  label: string,
  action: () => void,
  opts: { shortcut?: string; disabled?: boolean; checked?: boolean } = {},
): MenuItem {
  return { label, shortcut: opts.shortcut, checked: !!opts.checked, disabled: !!opts.disabled, onClick: action };
}

const divider: MenuItem = { label: '', divider: true };
const HEADINGS = '一二三四五六';

/** The menu state of a window: what its preferences say, beside what the
 *  window itself shows. */
export function windowMenuState(
  prefs: Pick<UiPreferences, 'sidebar' | 'autosave' | 'autosaveSeconds' | 'focusMode' | 'typewriter' | 'docTheme'>,
  shown: Omit<MenuState, 'sidebar' | 'autosave' | 'autosaveSeconds' | 'focusMode' | 'typewriter' | 'docTheme'>,
): MenuState {
  const { sidebar, autosave, autosaveSeconds, focusMode, typewriter, docTheme } = prefs;
  return { ...shown, sidebar, autosave, autosaveSeconds, focusMode, typewriter, docTheme };
}

export function appMenus(s: MenuState, a: MenuActions): Menu[] {
  const noTab = !s.hasTab;
  const web = !s.desktop;
  const cmd = (c: EditorCommand, payload?: unknown) => () => a.editorCommand(c, payload);

  const recent = s.recentPaths.slice(0, 8).map((p) => entry(baseName(p), () => a.openRecent(p)));
  const file: MenuItem[] = [
    entry('新建', a.newDocument, { shortcut: 'Ctrl+N' }),
    entry('打开文件…', a.openFile, { shortcut: 'Ctrl+O' }),
    entry('打开文件夹…', a.openFolder, { disabled: web }),
    divider,
    ...recent,
    ...(recent.length ? [divider] : []),
    entry('保存', a.save, { shortcut: 'Ctrl+S', disabled: noTab }),
    entry('另存为…', a.saveAs, { shortcut: 'Ctrl+Shift+S', disabled: noTab }),
    entry('关闭标签页', a.closeTab, { shortcut: 'Ctrl+W', disabled: noTab }),
    entry('在新窗口打开当前文档', a.openInNewWindow, { disabled: !s.activeHasPath || web }),
    divider,
    entry('导入 HTML / Word…', a.importDocument),
    entry('导出…', a.exportDocument, { disabled: noTab }),
    entry('打印 / 导出 PDF…', a.print, { shortcut: 'Ctrl+P', disabled: noTab }),
    divider,
    entry('上传文档图片到 S3…', a.uploadImages, { disabled: noTab || s.sourceMode }),
    entry('S3 上传设置…', a.s3Settings),
    divider,
    entry('设为 .md 默认打开方式…', a.fileAssociation, { disabled: web }),
  ];

  const edit: MenuItem[] = [
    entry('撤销', cmd('undo'), { shortcut: 'Ctrl+Z', disabled: s.sourceMode}),
    entry('重做', cmd('redo'), { shortcut: 'Ctrl+Y', disabled: s.sourceMode}),
    divider,
    entry('剪切', a.cut),
    entry('复制', a.copy),
    entry('粘贴', a.paste),
    entry('全选', a.selectAll),
    divider,
    entry('查找', a.find, { shortcut: 'Ctrl+F', disabled: noTab }),
    entry('替换', a.replace, { shortcut: 'Ctrl+H', disabled: noTab }),
  ];

  const para = (label: string, c: EditorCommand, shortcut?: string, payload?: unknown) =>
    entry(label, cmd(c, payload), { shortcut, disabled: s.sourceMode});
  const paragraph: MenuItem[] = [
    para('段落', 'paragraph', 'Ctrl+0'),
    ...[1, 2, 3, 4, 5, 6].map((n) => para(`${HEADINGS[n - 1]}级标题`, 'heading', `Ctrl+${n}`, n)),
    divider,
    para('引用', 'blockquote', 'Ctrl+Shift+Q'),
    para('无序列表', 'bulletList'),
    para('有序列表', 'orderedList'),
    para('代码块', 'codeBlock', 'Ctrl+Shift+K'),
    para('表格（3×3）', 'insertTable', 'Ctrl+T', { rows: 3, cols: 3 }),
    para('数学公式块', 'insertMathBlock'),
    para('Mermaid 图表', 'insertMermaidBlock'),
    para('水平分割线', 'hr'),
  ];

  const format: MenuItem[] = [
    para('加粗', 'bold', 'Ctrl+B'),
    para('斜体', 'italic', 'Ctrl+I'),
    para('删除线', 'strikethrough'),
    para('行内代码', 'inlineCode'),
    entry('超链接…', a.link, { shortcut: 'Ctrl+K', disabled: s.sourceMode }),
    entry('图片…', a.image, { shortcut: 'Ctrl+Shift+I', disabled: s.sourceMode }),
    entry('附件…', a.attachment, { disabled: s.sourceMode || web }),
  ];

  const view: MenuItem[] = [
    entry('显示侧边栏', a.toggleSidebar, { shortcut: 'Ctrl+Shift+L', checked: s.sidebar }),
    entry('文件列表', a.showFiles, { checked: s.sidebarMode === 'files' }),
    entry('文档大纲', a.showOutline, { checked: s.sidebarMode === 'outline' }),
    divider,
    entry('源代码模式', a.toggleSourceMode, { checked: s.sourceMode, disabled: noTab }),
    entry(`自动保存（${s.autosaveSeconds} 秒）`, a.toggleAutosave, { checked: s.autosave }),
    entry('专注模式', a.toggleFocusMode, { checked: s.focusMode, disabled: s.sourceMode }),
    entry('打字机模式', a.toggleTypewriter, { checked: s.typewriter, disabled: s.sourceMode }),
    divider,
    entry('放大', a.zoomIn, { shortcut: 'Ctrl+=' }),
    entry('缩小', a.zoomOut, { shortcut: 'Ctrl+-' }),
    entry('恢复默认缩放', a.zoomReset),
  ];

  const theme: MenuItem[] = [
    ...s.themes.map((t) =>
      entry(t.name, () => a.setDocTheme(t.id), { checked: s.docTheme === t.id }),
    ),
    ...(s.themes.length ? [divider] : []),
    entry('外观与自定义 CSS…', a.appearance),
  ];

  const help: MenuItem[] = [entry('快捷键设置…', a.shortcuts), entry('关于 vantorel', a.about)];

  return [
    { label: '文件', items: file },
    { label: '编辑', items: edit },
    { label: '段落', items: paragraph },
    { label: '格式', items: format },
    { label: '视图', items: view },
    { label: '主题', items: theme },
    { label: '帮助', items: help },
  ];
}
