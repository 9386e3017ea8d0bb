import { describe, expect, it } from 'vitest';
import {
  activeTab,
  countChars,
  countLines,
  countWords,
  createTab,
  docKeyOf,
  isDirty,
  newTabId,
  tabsReducer,
  type Tab,
  type TabsAction,
  type TabsState,
} from './tabs';

function deepFreeze<T>(o: T): T {
  if (o && typeof o === 'object') {
    Object.freeze(o);
    for (const v of Object.values(o)) deepFreeze(v);
  }
  return o;
}

const t = (id: string, extra: Partial<Tab> = {}): Tab => createTab({ id, content: `text ${id}`, ...extra });

function state(ids: string[], activeId: string | null, extra: Record<string, Partial<Tab>> = {}): TabsState {
  return deepFreeze({ tabs: ids.map((id) => t(id, extra[id])), activeId });
}

const order = (s: TabsState) => s.tabs.map((x) => x.id).join(',');

describe('tabsReducer', () => {
  // initial state, action, expected order, expected active, note
  const table: [string, TabsState, TabsAction, string, string | null][] = [
    ['open appends and activates', state(['a'], 'a'), { type: 'open', tab: t('b') }, 'a,b', 'b'],
    [
      'open of a path open with other slashes activates it',
      state(['a', 'b'], 'b', { a: { path: 'C:\\docs\\x.md' } }),
      { type: 'open', tab: t('c', { path: 'C:/docs/x.md' }) },
      'a,b',
      'a',
    ],
    [
      'open of an untitled tab with the same title appends',
      state(['a'], 'a'),
      { type: 'open', tab: t('b', { title: '未命名' }) },
      'a,b',
      'b',
    ],
    ['activate known', state(['a', 'b'], 'a'), { type: 'activate', id: 'b' }, 'a,b', 'b'],
    ['close of the active last tab', state(['a', 'b', 'c'], 'c'), { type: 'close', id: 'c' }, 'a,b', 'b'],
    ['close of the active first tab', state(['a', 'b', 'c'], 'a'), { type: 'close', id: 'a' }, 'b,c', 'b'],
    ['close of the active middle tab', state(['a', 'b', 'c'], 'b'), { type: 'close', id: 'b' }, 'a,c', 'c'],
    ['close of an inactive tab', state(['a', 'b', 'c'], 'c'), { type: 'close', id: 'a' }, 'b,c', 'c'],
    ['close of the only tab', state(['a'], 'a'), { type: 'close', id: 'a' }, '', null],
    ['closeOthers', state(['a', 'b', 'c'], 'a'), { type: 'closeOthers', id: 'b' }, 'b', 'b'],
    ['closeRight left of the active tab', state(['a', 'b', 'c'], 'c'), { type: 'closeRight', id: 'a' }, 'a', 'a'],
    ['closeRight keeps an active tab on the left', state(['a', 'b', 'c'], 'a'), { type: 'closeRight', id: 'b' }, 'a,b', 'a'],
    ['move first of three to index 2', state(['a', 'b', 'c'], 'a'), { type: 'move', id: 'a', toIndex: 2 }, 'b,c,a', 'a'],
    ['move last to index 0', state(['a', 'b', 'c'], 'b'), { type: 'move', id: 'c', toIndex: 0 }, 'c,a,b', 'b'],
  ];

  it.each(table)('%s', (_n, s, action, expectedOrder, expectedActive) => {
    const next = tabsReducer(s, action);
    expect(order(next)).toBe(expectedOrder);
    expect(next.activeId).toBe(expectedActive);
    // untouched tab records keep their identity
    for (const tab of next.tabs) {
      const before = s.tabs.find((x) => x.id === tab.id);
      if (before) expect(tab).toBe(before);
    }
  });

  // actions that must return the very same state object
  const noOps: [string, TabsState, TabsAction][] = [
    ['unknown type', state(['a'], 'a'), { type: 'nope' } as unknown as TabsAction],
    ['activate unknown', state(['a'], 'a'), { type: 'activate', id: 'x' }],
    ['updateContent to the same text', state(['a'], 'a'), { type: 'updateContent', id: 'a', content: 'text a' }],
    ['updateContent unknown id', state(['a'], 'a'), { type: 'updateContent', id: 'x', content: 'y' }],
    ['syncEditorContent same text', state(['a'], 'a'), { type: 'syncEditorContent', id: 'a', content: 'text a' }],
    ['saved unknown id', state(['a'], 'a'), { type: 'saved', id: 'x', savedContent: 'y' }],
    ['loadContent unknown id', state(['a'], 'a'), { type: 'loadContent', id: 'x', content: 'y' }],
    ['setPath unknown id', state(['a'], 'a'), { type: 'setPath', id: 'x', path: '/p', title: 'p' }],
    ['close unknown', state(['a', 'b'], 'a'), { type: 'close', id: 'x' }],
    ['closeOthers unknown', state(['a', 'b'], 'a'), { type: 'closeOthers', id: 'x' }],
    ['closeRight unknown', state(['a', 'b'], 'a'), { type: 'closeRight', id: 'x' }],
    ['closeRight on the last tab', state(['a', 'b'], 'a'), { type: 'closeRight', id: 'b' }],
    ['move to the tab count', state(['a', 'b', 'c'], 'a'), { type: 'move', id: 'a', toIndex: 3 }],
    ['move below 0', state(['a', 'b', 'c'], 'a'), { type: 'move', id: 'a', toIndex: -1 }],
    ['move unknown', state(['a', 'b', 'c'], 'a'), { type: 'move', id: 'x', toIndex: 0 }],
  ];

  it.each(noOps)('%s returns the same state', (_n, s, action) => {
    expect(tabsReducer(s, action)).toBe(s);
  });

  it('updateContent makes a tab dirty and editing back makes it clean', () => {
    const s = state(['a', 'b'], 'a');
    const dirty = tabsReducer(s, { type: 'updateContent', id: 'a', content: 'changed' });
    expect(isDirty(dirty.tabs[0])).toBe(true);
    expect(dirty.tabs[1]).toBe(s.tabs[1]);
    const back = tabsReducer(dirty, { type: 'updateContent', id: 'a', content: 'text a' });
    expect(isDirty(back.tabs[0])).toBe(false);
  });

  describe('an edit the editor has not reported yet', () => {
    const pending = (s: TabsState, on = true) => deepFreeze(tabsReducer(s, { type: 'editPending', id: 'a', pending: on }));

    // steps applied to a clean tab "a" (text "text a"), then: dirty?, content, savedContent
    const cases: [string, TabsAction[], boolean, string, string][] = [
      ['makes the tab dirty at once', [{ type: 'editPending', id: 'a', pending: true }], true, 'text a', 'text a'],
      [
        'typed and undone before the report: clean again',
        [
          { type: 'editPending', id: 'a', pending: true },
          { type: 'editPending', id: 'a', pending: false },
        ],
        false,
        'text a',
        'text a',
      ],
      [
        'reported back at the saved text: clean again',
        [
          { type: 'editPending', id: 'a', pending: true },
          { type: 'updateContent', id: 'a', content: 'text a' },
        ],
        false,
        'text a',
        'text a',
      ],
      [
        'reported: the text carries the edit',
        [
          { type: 'editPending', id: 'a', pending: true },
          { type: 'updateContent', id: 'a', content: 'text a!' },
        ],
        true,
        'text a!',
        'text a',
      ],
      [
        'a save of the reported text while typing goes on leaves it dirty',
        [
          { type: 'updateContent', id: 'a', content: 'v1' },
          { type: 'editPending', id: 'a', pending: true },
          { type: 'saved', id: 'a', savedContent: 'v1' },
        ],
        true,
        'v1',
        'v1',
      ],
      [
        'the final text of a pane that held an edit does not become the saved text',
        [
          { type: 'editPending', id: 'a', pending: true },
          { type: 'syncEditorContent', id: 'a', content: 'text a!' },
        ],
        true,
        'text a!',
        'text a',
      ],
      [
        'a reload from disk drops it',
        [
          { type: 'editPending', id: 'a', pending: true },
          { type: 'loadContent', id: 'a', content: 'disk' },
        ],
        false,
        'disk',
        'disk',
      ],
    ];

    it.each(cases)('%s', (_n, actions, dirty, content, savedContent) => {
      const start = state(['a', 'b'], 'a');
      let s = start;
      for (const action of actions) s = deepFreeze(tabsReducer(s, action));
      expect(isDirty(s.tabs[0])).toBe(dirty);
      expect(s.tabs[0]).toMatchObject({ content, savedContent });
      expect(s.tabs[1]).toBe(start.tabs[1]);
    });

    it('the counts of a pause stand until the text comes', () => {
      const delta = { words: 1, chars: 3, lines: 0, images: {} };
      const paused = deepFreeze(tabsReducer(state(['a'], 'a'), { type: 'editCounts', id: 'a', delta }));
      expect(paused.tabs[0]).toMatchObject({ editPending: true, pendingCounts: delta, content: 'text a' });
      expect(isDirty(paused.tabs[0])).toBe(true);
      const drops: [string, TabsAction][] = [
        ['the text reported', { type: 'updateContent', id: 'a', content: 'text a b' }],
        ['typed and undone', { type: 'editPending', id: 'a', pending: false }],
        ['reloaded', { type: 'loadContent', id: 'a', content: 'disk' }],
      ];
      for (const [name, action] of drops) expect(tabsReducer(paused, action).tabs[0].pendingCounts, name).toBeUndefined();
      expect(tabsReducer(paused, { type: 'editPending', id: 'a', pending: true })).toBe(paused);
    });

    it('changes nothing when the flag already stands or the tab is gone', () => {
      const s = pending(state(['a'], 'a'));
      expect(tabsReducer(s, { type: 'editPending', id: 'a', pending: true })).toBe(s);
      const clean = state(['a'], 'a');
      expect(pending(clean, false)).toBe(clean);
      expect(tabsReducer(clean, { type: 'editPending', id: 'x', pending: true })).toBe(clean);
    });
  });

  it('syncEditorContent keeps a clean tab clean and a dirty tab dirty', () => {
    const clean = tabsReducer(state(['a'], 'a'), { type: 'syncEditorContent', id: 'a', content: 'norm' });
    expect(clean.tabs[0]).toMatchObject({ content: 'norm', savedContent: 'norm' });
    const d = deepFreeze(tabsReducer(state(['a'], 'a'), { type: 'updateContent', id: 'a', content: 'typed' }));
    const synced = tabsReducer(d, { type: 'syncEditorContent', id: 'a', content: 'typed*' });
    expect(synced.tabs[0]).toMatchObject({ content: 'typed*', savedContent: 'text a' });
  });

  it('a save that finishes after more typing leaves the tab dirty; null fields keep old values', () => {
    let s = state(['a'], 'a', { a: { path: '/old.md', title: 'old.md', encoding: 'GBK', lineEnding: 'CRLF', hadBom: true } });
    s = deepFreeze(tabsReducer(s, { type: 'updateContent', id: 'a', content: 'v1' }));
    s = deepFreeze(tabsReducer(s, { type: 'updateContent', id: 'a', content: 'v2' }));
    const saved = tabsReducer(s, { type: 'saved', id: 'a', savedContent: 'v1', path: null, title: undefined, encoding: 'UTF-8' });
    expect(saved.tabs[0]).toMatchObject({
      content: 'v2',
      savedContent: 'v1',
      path: '/old.md',
      title: 'old.md',
      encoding: 'UTF-8',
      lineEnding: 'CRLF',
      hadBom: true,
    });
    expect(isDirty(saved.tabs[0])).toBe(true);
  });

  it('loadContent makes the tab clean and sets only the given fields; setPath replaces path and title', () => {
    const s = deepFreeze(tabsReducer(state(['a'], 'a'), { type: 'updateContent', id: 'a', content: 'typed' }));
    const loaded = tabsReducer(s, { type: 'loadContent', id: 'a', content: 'disk', lineEnding: 'CRLF' });
    expect(loaded.tabs[0]).toMatchObject({ content: 'disk', savedContent: 'disk', lineEnding: 'CRLF', encoding: 'UTF-8', hadBom: false });
    const moved = tabsReducer(loaded, { type: 'setPath', id: 'a', path: '/n/b.md', title: 'b.md' });
    expect(moved.tabs[0]).toMatchObject({ path: '/n/b.md', title: 'b.md', content: 'disk' });
  });

  it('activeTab finds the active record or null', () => {
    const s = state(['a', 'b'], 'b');
    expect(activeTab(s)).toBe(s.tabs[1]);
    expect(activeTab({ tabs: [], activeId: null })).toBeNull();
  });
});

describe('tab records', () => {
  it('createTab fills defaults for absent and null fields and is clean', () => {
    const tab = createTab({ content: 'x', path: null, title: null, encoding: null });
    expect(tab).toMatchObject({ path: null, title: '未命名', savedContent: 'x', encoding: 'UTF-8', lineEnding: 'LF', hadBom: false });
    expect(isDirty(tab)).toBe(false);
  });

  it('newTabId gives unique ids of the documented shape', () => {
    const a = newTabId();
    const b = newTabId();
    expect(a).toMatch(/^tab-[0-9a-z]+-\d+$/);
    expect(Number(b.split('-')[2])).toBe(Number(a.split('-')[2]) + 1);
  });

  it.each([
    [{ id: 't1', path: 'C:\\Docs\\A.md' }, 'path:c:/docs/a.md'],
    [{ id: 't2', path: 'c:/docs/a.md/' }, 'path:c:/docs/a.md'],
    [{ id: 't3', path: '\\\\Srv\\Share\\N.md' }, 'path://srv/share/n.md'],
    [{ id: 't4', path: '/home/U/N.md' }, 'path:/home/U/N.md'],
    [{ id: 't5', path: null }, 'untitled:t5'],
    [{ id: 't6', path: '' }, 'untitled:t6'],
  ])('docKeyOf %j', (tab, key) => {
    expect(docKeyOf(tab)).toBe(key);
  });
});

describe('statistics', () => {
  it.each([
    ['你好 world', 3],
    ['2024年', 2],
    ['a/b/c.png', 4],
    ["don't stop", 2],
    ['e-mail', 2],
    ['', 0],
    ['𠀀 ok', 1],
  ])('countWords(%j) = %i', (text, n) => {
    expect(countWords(text)).toBe(n);
  });

  it('counts code points and lines', () => {
    expect(countChars('a😀')).toBe(2);
    expect(countChars('a\n b')).toBe(4);
    expect(countLines('')).toBe(1);
    expect(countLines('a\nb\n')).toBe(3);
  });
});
