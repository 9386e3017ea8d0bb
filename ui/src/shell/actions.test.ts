import { describe, expect, it } from 'vitest';
import { shortcutActionsOf } from './actions';
import type { MenuActions } from './menus';
import { SHORTCUT_ACTIONS, type ShortcutActionId } from './shortcuts';

// A menu action map that records what ran.
function recordingActions(optional: boolean) {
  const ran: string[] = [];
  const rec = (name: string) => () => void ran.push(name);
  const a: MenuActions = {
    newDocument: rec('newDocument'),
    openFile: rec('openFile'),
    openRecent: (p) => void ran.push(`openRecent ${p}`),
    save: rec('save'),
    saveAs: rec('saveAs'),
    closeTab: rec('closeTab'),
    zoomIn: rec('zoomIn'),
    zoomOut: rec('zoomOut'),
    zoomReset: rec('zoomReset'),
    cut: rec('cut'),
    copy: rec('copy'),
    selectAll: rec('selectAll'),
    shortcuts: rec('shortcuts'),
    about: rec('about'),
    editorCommand: (cmd, payload) => void ran.push(payload === undefined ? `editor ${cmd}` : `editor ${cmd} ${payload}`),
    ...(optional
      ? { find: rec('find'), replace: rec('replace'), toggleSidebar: rec('toggleSidebar'), link: rec('link'), image: rec('image'), print: rec('print') }
      : {}),
  };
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
    const { a, ran } = recordingActions(true);
    shortcutActionsOf(a)[id]!();
    expect(ran).toEqual([EXPECTED[id]]);
  });

  it('an action the window does not offer has no shortcut either', () => {
    const { a } = recordingActions(false);
    const keys = shortcutActionsOf({ ...a, editorCommand: undefined });
    const offered = SHORTCUT_ACTIONS.map((s) => s.id).filter((id) => keys[id] !== undefined);
    expect(offered).toEqual(['new', 'open', 'save', 'saveAs', 'closeTab', 'zoomIn', 'zoomOut']);
  });
});
