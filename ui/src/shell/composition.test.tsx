// @vitest-environment jsdom
import { act, useMemo, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '../testing/testRender';
import type { Feature } from '../common/feature';
import { createStore } from '../common/store';
import { appearanceFeature } from '../appearance/appearanceActions';
import { composeFeatures } from './composition';
import type { MenuActions } from './menus';
import { modalOpenFlag, modalsReducer, NO_MODALS, type ModalDrawers } from './modals';
import { useFeatureDialogs } from './useFeatureDialogs';

describe('composing the features', () => {
  afterEach(cleanup);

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
    ['a drawer', [{ actions: {}, drawers: { link: () => 'a' } }, { actions: {}, drawers: { link: () => 'b' } }], 'two features draw the dialog link'],
  ])('%s given by two features is a wiring fault', (_what, parts, message) => {
    expect(() => composeFeatures(parts)).toThrow(message);
  });

  it('the merged map is a full action map only when every action is given', () => {
    const some = composeFeatures([{ actions: { save: () => undefined } }]).actions;
    // @ts-expect-error a map without the other actions is not the window's action map
    const missing: MenuActions = some;
    expect(Object.keys(missing)).toEqual(['save']);
  });

  it("the features' drawers are merged, and the window's drawers are whole only when every feature's is given", () => {
    const closings: (() => void)[] = [];
    const exporting: Feature<object, ModalDrawers<'exportOpen'>> = {
      actions: {},
      drawers: { exportOpen: (_open, close) => (closings.push(close), 'export') },
    };
    const editing: Feature<object, ModalDrawers<'link' | 'imageSize'>> = {
      actions: {},
      drawers: { link: () => 'link', imageSize: (opened) => `size ${opened.width}` },
    };
    const { drawers } = composeFeatures([{ actions: {} }, exporting, editing]);
    const close = () => undefined;
    const whole: ModalDrawers<'exportOpen' | 'link' | 'imageSize'> = drawers;
    expect(whole.exportOpen(true, close)).toBe('export');
    expect(closings).toEqual([close]);
    expect(whole.imageSize({ tabId: 't', el: document.createElement('img'), width: '50%' }, close)).toBe('size 50%');
    // @ts-expect-error without the editing feature the link dialog has no drawer
    const partial: ModalDrawers<'exportOpen' | 'link'> = composeFeatures([exporting]).drawers;
    expect(Object.keys(partial)).toEqual(['exportOpen']);
  });

  it("a feature's dialog joins the window's dialogs state while it shows, and leaves it with the feature", () => {
    const modals = createStore(modalsReducer, NO_MODALS);
    // A feature that keeps its dialog's state itself, as the git sync does.
    const useSettingsFeature = (): Feature<{ openSettings(): void }> & { close(): void } => {
      const [open, setOpen] = useState(false);
      return useMemo(
        () => ({ actions: { openSettings: () => setOpen(true) }, dialogs: { gitSettings: open ? 'settings' : null }, close: () => setOpen(false) }),
        [open],
      );
    };
    const result: { current: { composed: { actions: { openSettings(): void } }; close(): void } | null } = { current: null };
    function Window() {
      const settings = useSettingsFeature();
      const appearance = useMemo(() => appearanceFeature(() => undefined, () => undefined), []);
      const composed = useMemo(() => composeFeatures([settings, appearance] as const), [settings, appearance]);
      useFeatureDialogs(modals, composed.dialogs);
      result.current = { composed, close: settings.close };
      return null;
    }
    const rendered = render(<Window />);
    const unmount = () => rendered.unmount();
    expect(Object.keys(result.current!.composed.actions).sort()).toEqual(
      ['appearance', 'openSettings', 'setDocTheme', 'toggleFocusMode', 'toggleTypewriter'],
    );
    expect(modalOpenFlag(modals.getState())).toBe(false);
    act(() => result.current!.composed.actions.openSettings());
    expect(modals.getState().gitSettings).toBe(true);
    expect(modalOpenFlag(modals.getState())).toBe(true);
    act(() => result.current!.close());
    expect(modals.getState().gitSettings).toBeUndefined();
    expect(modalOpenFlag(modals.getState())).toBe(false);
    act(() => result.current!.composed.actions.openSettings());
    unmount();
    expect(modals.getState()).toEqual(NO_MODALS);
  });
});
