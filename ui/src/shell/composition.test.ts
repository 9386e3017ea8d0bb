import { describe, expect, it } from 'vitest';
import { composeFeatures } from './composition';
import type { MenuActions } from './menus';

describe('composing the features', () => {
  it('merges the actions once and gathers the dialogs the features show', () => {
    const ran: string[] = [];
    const { actions, dialogs } = composeFeatures([
      { actions: { save: () => void ran.push('save') } },
      { actions: { find: () => void ran.push('find') }, dialogs: { gitSettings: 'git dialog' } },
      { actions: {}, dialogs: { uploadProgress: null } },
    ]);
    actions.save();
    actions.find();
    expect(ran).toEqual(['save', 'find']);
    expect(dialogs).toEqual({ gitSettings: 'git dialog', uploadProgress: null });
  });

  it.each([
    ['an action', [{ actions: { save: () => undefined } }, { actions: { save: () => undefined } }], 'two features give the action save'],
    ['a dialog', [{ actions: {}, dialogs: { gitSettings: 'a' } }, { actions: {}, dialogs: { gitSettings: 'b' } }], 'two features draw the dialog gitSettings'],
  ])('%s given by two features is a wiring fault', (_what, parts, message) => {
    expect(() => composeFeatures(parts)).toThrow(message);
  });

  it('the merged map is a full action map only when every action is given', () => {
    const some = composeFeatures([{ actions: { save: () => undefined } }]).actions;
    // @ts-expect-error a map without the other actions is not the window's action map
    const missing: MenuActions = some;
    expect(Object.keys(missing)).toEqual(['save']);
  });
});
