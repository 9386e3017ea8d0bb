// The window's one action map: the menus take it as it is, and the keyboard
// shortcuts are the same actions under their shortcut ids.
import type { MenuActions } from './menus';
import type { ShortcutActionId } from './shortcuts';

type ShortcutMap = Partial<Record<ShortcutActionId, () => void>>;

const HEADINGS = [1, 2, 3, 4, 5, 6] as const;

export function shortcutActionsOf(a: MenuActions): ShortcutMap {
  const editor = (run: (c: MenuActions['editorCommand']) => void) => () => run(a.editorCommand);
  const map: ShortcutMap = {
    new: a.newDocument,
    open: a.openFile,
    save: a.save,
    saveAs: a.saveAs,
    closeTab: a.closeTab,
    find: a.find,
    replace: a.replace,
    sidebar: a.toggleSidebar,
    link: a.link,
    image: a.image,
    print: a.print,
    zoomIn: a.zoomIn,
    zoomOut: a.zoomOut,
    table: editor((c) => c('insertTable')),
    blockquote: editor((c) => c('blockquote')),
    codeBlock: editor((c) => c('codeBlock')),
    paragraph: editor((c) => c('paragraph')),
  };
  for (const n of HEADINGS) map[`heading${n}`] = editor((c) => c('heading', n));
  return map;
}
