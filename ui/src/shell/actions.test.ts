import { describe, expect, it } from 'vitest';
import { shortcutActionsOf } from './actions';
import type { MenuActions } from './menus';
import { SHORTCUT_ACTIONS, type ShortcutActionId } from './shortcuts';

// A menu action map that records what ran: every action of the window.
function recordingActions() {
  const ran: string[] = [];
  const rec = (name: string) => () => void ran.push(name);
  const names: Exclude<keyof MenuActions, 'openRecent' | 'editorCommand' | 'setDocTheme'>[] = [
    'newDocument', 'openFile', 'save', 'saveAs', 'closeTab', 'zoomIn', 'zoomOut', 'zoomReset', 'cut', 'copy',
    'selectAll', 'shortcuts', 'about', 'fileAssociation', 'openFolder', 'openInNewWindow', 'importDocument',
    'exportDocument', 'print', 'uploadImages', 's3Settings', 'paste', 'find', 'replace', 'link', 'image',
    'attachment', 'toggleSidebar', 'showFiles', 'showOutline', 'toggleSourceMode', 'toggleAutosave',
    'toggleFocusMode', 'toggleTypewriter', 'appearance',
  ];
  const a = {
    ...Object.fromEntries(names.map((n) => [n, rec(n)])),
    openRecent: (p: string) => void ran.push(`openRecent ${p}`),
    setDocTheme: (id: string) => void ran.push(`theme ${id}`),
    editorCommand: (cmd: string, payload?: unknown) =>
      void ran.push(payload === undefined ? `editor ${cmd}` : `editor ${cmd} ${payload}`),
  } as MenuActions;
  return { a, ran };
}

const EXPECTED: Record<ShortcutActionId, string> = {
  new: 'newDocument',
  open: 'openFile',
  save: 'save',
  saveAs: 'saveAs',
  closeTab: 'closeTab',
  find: 'find',
  replace: 'replace',
  sidebar: 'toggleSidebar',
  link: 'link',
  image: 'image',
  print: 'print',
  zoomIn: 'zoomIn',
  zoomOut: 'zoomOut',
  table: 'editor insertTable',
  blockquote: 'editor blockquote',
  codeBlock: 'editor codeBlock',
  paragraph: 'editor paragraph',
  heading1: 'editor heading 1',
  heading2: 'editor heading 2',
  heading3: 'editor heading 3',
  heading4: 'editor heading 4',
  heading5: 'editor heading 5',
  heading6: 'editor heading 6',
};

describe('the shortcuts run the menu actions', () => {
  it.each(SHORTCUT_ACTIONS.map((s) => s.id))('%s', (id) => {
    const { a, ran } = recordingActions();
    shortcutActionsOf(a)[id]!();
    expect(ran).toEqual([EXPECTED[id]]);
  });

  it('every rebindable action has its action in the window', () => {
    const keys = shortcutActionsOf(recordingActions().a);
    expect(SHORTCUT_ACTIONS.map((s) => s.id).filter((id) => typeof keys[id] !== 'function')).toEqual([]);
  });
});
