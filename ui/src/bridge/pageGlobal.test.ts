// The page global as the host's script defines it, on a stand-in window whose
// message handler, timers, fetch and navigation are recorded and driven here.
import { describe, expect, it } from 'vitest';
import { encodeArgs, installPageGlobal, type Deliver, type PageConfig, type PageWindow, type VantorelShell } from './pageGlobal';

const CONFIG: PageConfig = {
  handler: 'vantorel',
  token: 'tok-1',
  label: 'doc-7',
  origin: 'vantorel://app',
  instance: '0123456789abcdef0123456789abcdef',
  bodyCommands: ['write_text_file', 'read_text_file'],
  bodyCall: { url: 'vantorel://app/__bridge', tokenHeader: 'X-Vantorel-Token', moveAt: 8, fastFunction: '__fast' },
};

type Reply = unknown | { reject: unknown };
interface Stage {
  win: PageWindow;
  posted: unknown[][];
  /** Answers the posted message at index i; the reply is handed on in a task of its own. */
  answer(i: number, reply: Reply): void;
  /** Runs the tasks queued with setTimeout, in order, until none is left. */
  runTasks(): void;
  fire(type: 'load'): void;
  navigate?: (e: { cancelable: boolean; destination?: { url: string }; preventDefault(): void }) => void;
  fetched: { url: string; init: RequestInit }[];
  respond?: (url: string, init: RequestInit) => Response;
}

function stage(options: { top?: 'self' | 'other'; handler?: boolean; fast?: unknown } = {}): Stage {
  const tasks: Array<() => void> = [];
  const pending: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  const loadListeners: Array<() => void> = [];
  const s: Stage = {
    win: undefined as unknown as PageWindow,
    posted: [],
    fetched: [],
    answer(i, reply) {
      if (reply && typeof reply === 'object' && 'reject' in reply) pending[i].reject(reply.reject);
      else pending[i].resolve(reply);
    },
    runTasks() {
      while (tasks.length > 0) tasks.shift()!();
    },
    fire() {
      for (const l of loadListeners.splice(0)) l();
    },
  };
  const win: Record<string, unknown> = {
    setTimeout: (fn: () => void) => {
      tasks.push(fn);
      return tasks.length;
    },
    addEventListener: (type: string, fn: () => void) => {
      if (type === 'load') loadListeners.push(fn);
    },
    fetch: async (url: string, init: RequestInit) => {
      s.fetched.push({ url, init });
      return s.respond!(url, init);
    },
    navigation: {
      addEventListener: (_type: string, fn: Stage['navigate']) => {
        s.navigate = fn;
      },
    },
  };
  win.top = options.top === 'other' ? {} : win;
  if (options.handler !== false) {
    win.webkit = {
      messageHandlers: {
        vantorel: {
          postMessage(message: unknown[]) {
            s.posted.push(message);
            return new Promise((resolve, reject) => pending.push({ resolve, reject }));
          },
        },
      },
    };
  }
  if (options.fast) win.__fast = options.fast;
  s.win = win as unknown as PageWindow;
  return s;
}

/** Installs the global; its first message, the early read of the preferences, is answered with null. */
function installed(options?: Parameters<typeof stage>[0]): Stage & { shell: VantorelShell } {
  const s = stage(options);
  expect(installPageGlobal(s.win, CONFIG)).toBe(true);
  expect(s.posted[0]).toEqual(['tok-1', 'invoke', 'db_pref_get', '{"key":"ui"}']);
  return Object.assign(s, { shell: s.win.__VANTOREL_SHELL__! });
}

/** Settles a promise's outcome without waiting on it, for checking what has settled so far. */
function track<T>(p: Promise<T>) {
  const state: { done: boolean; value?: T; error?: unknown } = { done: false };
  p.then(
    (value) => Object.assign(state, { done: true, value }),
    (error: unknown) => Object.assign(state, { done: true, error }),
  );
  return state;
}
const microtasks = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};
/** Answers message i, then runs the tasks that hand the reply on. */
async function settle(s: Stage, i: number, reply: Reply) {
  s.answer(i, reply);
  await microtasks();
  s.runTasks();
  await microtasks();
}

describe('where the page global is defined', () => {
  it('only in the top frame, only with the host handler, and only once', () => {
    const sub = stage({ top: 'other' });
    expect(installPageGlobal(sub.win, CONFIG)).toBe(false);
    expect(sub.win.__VANTOREL_SHELL__).toBeUndefined();
    expect(sub.posted).toEqual([]);

    const noHandler = stage({ handler: false });
    expect(installPageGlobal(noHandler.win, CONFIG)).toBe(false);
    expect(noHandler.win.__VANTOREL_SHELL__).toBeUndefined();

    const s = installed();
    const first = s.shell;
    expect(installPageGlobal(s.win, { ...CONFIG, token: 'other' })).toBe(false);
    expect(s.win.__VANTOREL_SHELL__).toBe(first);
    expect(s.posted).toHaveLength(1);
  });

  it('is frozen, not enumerable, and carries the window label and the run', () => {
    const s = installed();
    expect(Object.keys(s.win)).not.toContain('__VANTOREL_SHELL__');
    expect(Object.isFrozen(s.shell)).toBe(true);
    expect(Object.isFrozen(s.shell.window)).toBe(true);
    expect(s.shell.window.label).toBe('doc-7');
    expect(s.shell.instance).toBe(CONFIG.instance);
    expect(Object.keys(s.shell)).toEqual(['invoke', 'instance', 'window', 'dialog', 'event', 'webview']);
    expect(() => {
      (s.shell as unknown as Record<string, unknown>).invoke = null;
    }).toThrow(TypeError);
  });
});

describe('argument encoding', () => {
  class Point {
    x = 1;
  }
  const cycle: Record<string, unknown> = { a: 1 };
  cycle.self = cycle;
  const nullProto = Object.assign(Object.create(null) as Record<string, unknown>, { k: 1 });
  // args, the JSON text or the refusal
  const cases: Array<[string, unknown, { text: string } | { refused: string | RegExp }]> = [
    ['undefined', undefined, { text: '{}' }],
    ['null', null, { text: '{}' }],
    ['plain data', { path: '/a.md', n: [1, { b: null }] }, { text: '{"path":"/a.md","n":[1,{"b":null}]}' }],
    ['object without prototype', nullProto, { text: '{"k":1}' }],
    ['an array', [1], { refused: 'invalid args for cmd: expected an object' }],
    ['a string', 'x', { refused: 'invalid args for cmd: expected an object' }],
    ['a class instance', new Point(), { refused: 'invalid args for cmd: expected an object' }],
    ['a function', { path: 'x', cb: () => 1 }, { refused: 'invalid args `cb` for command `cmd`: a function is not JSON data' }],
    ['a symbol', { s: Symbol('x') }, { refused: 'invalid args `s` for command `cmd`: a symbol is not JSON data' }],
    ['a BigInt deep down', { deep: { n: [1n] } }, { refused: 'invalid args `deep` for command `cmd`: a bigint is not JSON data' }],
    // JSON takes a value's own toJSON first: a Date travels as its text.
    ['a Date', { when: new Date(0) }, { text: '{"when":"1970-01-01T00:00:00.000Z"}' }],
    ['a RegExp', { re: /x/ }, { refused: 'invalid args `re` for command `cmd`: a RegExp object is not JSON data' }],
    ['a Map', { m: new Map() }, { refused: 'invalid args `m` for command `cmd`: a Map object is not JSON data' }],
    ['a cycle', { c: cycle }, { refused: /^invalid args `c` for command `cmd`: .*circular/i }],
  ];
  it.each(cases)('%s', (_name, args, expected) => {
    if ('text' in expected) {
      expect(encodeArgs('cmd', args)).toBe(expected.text);
      return;
    }
    let thrown: unknown;
    try {
      encodeArgs('cmd', args);
    } catch (e) {
      thrown = e;
    }
    // A refusal is a message string, never an Error.
    expect(typeof thrown).toBe('string');
    if (typeof expected.refused === 'string') expect(thrown).toBe(expected.refused);
    else expect(thrown).toMatch(expected.refused);
  });

  it('a refused call rejects with the message and posts nothing', async () => {
    const s = installed();
    await expect(s.shell.invoke('stat_file', { f: () => 1 } as never)).rejects.toBe(
      'invalid args `f` for command `stat_file`: a function is not JSON data',
    );
    await expect(s.shell.dialog.open([] as never)).rejects.toBe('invalid args for dialog.open: expected an object');
    expect(s.posted).toHaveLength(1);
  });
});

describe('calls and replies', () => {
  it('posts [token, kind, name, args text] and takes the reply envelope', async () => {
    const s = installed();
    // reply from the host, the outcome
    const cases: Array<[Reply, { value: unknown } | { error: unknown }]> = [
      ['{"ok":true,"value":{"size":3}}', { value: { size: 3 } }],
      [{ ok: true, value: 5 }, { value: 5 }],
      ['{"ok":false,"error":"no such file"}', { error: 'no such file' }],
      ['{"ok":false,"error":{"code":1}}', { error: 'bridge failure' }],
      ['null', { error: 'bridge failure' }],
      [{ reject: new Error('handler gone') }, { error: 'handler gone' }],
      [{ reject: 'plain' }, { error: 'plain' }],
    ];
    for (const [reply, outcome] of cases) {
      const at = s.posted.length;
      const result = track(s.shell.invoke('stat_file', { path: '/a.md' }));
      expect(s.posted[at]).toEqual(['tok-1', 'invoke', 'stat_file', '{"path":"/a.md"}']);
      await settle(s, at, reply);
      expect(result.done).toBe(true);
      if ('value' in outcome) expect(result.value).toEqual(outcome.value);
      else expect(result.error).toBe(outcome.error);
    }
  });

  it('hands a reply on from a task of its own, never at the next microtask checkpoint', async () => {
    const s = installed();
    const ok = track(s.shell.invoke('stat_file', { path: '/a' }));
    const failed = track(s.shell.invoke('stat_file', { path: '/b' }));
    s.answer(1, '{"ok":true,"value":1}');
    s.answer(2, { reject: 'gone' });
    await microtasks();
    expect(ok.done).toBe(false);
    expect(failed.done).toBe(false);
    s.runTasks();
    await microtasks();
    expect(ok).toEqual({ done: true, value: 1 });
    expect(failed).toEqual({ done: true, error: 'gone' });
  });

  it('window operations post "op" messages and give what the page expects', async () => {
    const s = installed();
    // call, operation name, arguments text, reply value, resolved value
    const cases: Array<[() => Promise<unknown>, string, string, unknown, unknown]> = [
      [() => s.shell.window.minimize(), 'window.minimize', '{}', null, undefined],
      [() => s.shell.window.isMaximized(), 'window.isMaximized', '{}', 'yes', false],
      [() => s.shell.window.isMaximized(), 'window.isMaximized', '{}', true, true],
      [() => s.shell.window.print(), 'window.print', '{}', true, true],
      [() => s.shell.window.destroy(), 'window.destroy', '{}', null, undefined],
      [() => s.shell.dialog.save(undefined as never), 'dialog.save', '{}', '/x.md', '/x.md'],
      [() => s.shell.dialog.open({ multiple: true }), 'dialog.open', '{"multiple":true}', ['/a'], ['/a']],
      [() => s.shell.event.emit('e'), 'event.emit', '{"event":"e","payload":null}', null, undefined],
      [
        () => s.shell.webview.create('doc-1', { url: 'index.html?file=x', label: 'ignored' } as never),
        'webview.create',
        '{"url":"index.html?file=x","label":"doc-1"}',
        null,
        undefined,
      ],
    ];
    for (const [run, name, args, reply, resolved] of cases) {
      const at = s.posted.length;
      const result = track(run());
      expect(s.posted[at]).toEqual(['tok-1', 'op', name, args]);
      await settle(s, at, JSON.stringify({ ok: true, value: reply }));
      expect(result).toEqual({ done: true, value: resolved });
    }
  });
});

describe('the early read of the stored preferences', () => {
  const pref = '{"ok":true,"value":"{\\"theme\\":\\"dark\\"}"}';

  it("is taken once by the page's own first read", async () => {
    const s = installed();
    const first = track(s.shell.invoke('db_pref_get', { key: 'ui' }));
    expect(s.posted).toHaveLength(1);
    await settle(s, 0, pref);
    expect(first.value).toBe('{"theme":"dark"}');
    // A second read asks the host again.
    s.shell.invoke('db_pref_get', { key: 'ui' });
    expect(s.posted[1]).toEqual(['tok-1', 'invoke', 'db_pref_get', '{"key":"ui"}']);
  });

  // what happens first, whether the read after it takes the early answer
  const cases: Array<[string, (s: Stage & { shell: VantorelShell }) => void, boolean]> = [
    ['another command', (s) => void s.shell.invoke('stat_file', { path: '/a' }), true],
    ['another key read', (s) => void s.shell.invoke('db_pref_get', { key: 'recent' }), true],
    ['a preference write', (s) => void s.shell.invoke('db_pref_set', { key: 'x', value: '1' }).catch(() => {}), false],
    ['the page loaded', (s) => s.fire('load'), false],
  ];
  it.each(cases)('after %s', (_name, first, taken) => {
    const s = installed();
    first(s);
    const before = s.posted.length;
    s.shell.invoke('db_pref_get', { key: 'ui' });
    expect(s.posted.length).toBe(taken ? before : before + 1);
  });

  it('is not taken by a read with other arguments', () => {
    const s = installed();
    s.shell.invoke('db_pref_get', { key: 'ui', extra: 1 });
    expect(s.posted[1]).toEqual(['tok-1', 'invoke', 'db_pref_get', '{"key":"ui","extra":1}']);
  });
});

describe('close requests and events', () => {
  it('intercepts closing while a listener is registered, and delivers to each', async () => {
    const s = installed();
    const calls: string[] = [];
    const offA = s.shell.window.onCloseRequested(() => calls.push('a'));
    const offB = s.shell.window.onCloseRequested(() => calls.push('b'));
    expect(s.posted.slice(1)).toEqual([['tok-1', 'op', 'window.interceptClose', '{"enabled":true}']]);
    const deliver = (s.shell as unknown as { __deliver: Deliver }).__deliver;
    expect(deliver('close-requested', '', 'null')).toBe(2);
    expect(calls).toEqual(['a', 'b']);
    offA();
    offA();
    expect(s.posted).toHaveLength(2);
    offB();
    expect(s.posted[2]).toEqual(['tok-1', 'op', 'window.interceptClose', '{"enabled":false}']);
    expect(deliver('close-requested', '', 'null')).toBe(0);
  });

  it('listens once per event name, delivers the payload, reports a failing listener and goes on', async () => {
    const s = installed();
    const got: unknown[] = [];
    const listening = s.shell.event.listen('pending-open-files', (p) => {
      got.push(p);
      throw new Error('listener broke');
    });
    const second = s.shell.event.listen('pending-open-files', (p) => got.push(['second', p]));
    expect(s.posted[1]).toEqual(['tok-1', 'op', 'event.listen', '{"event":"pending-open-files"}']);
    s.answer(1, '{"ok":true,"value":null}');
    s.answer(2, '{"ok":true,"value":null}');
    await microtasks();
    s.runTasks();
    const [off1, off2] = await Promise.all([listening, second]);
    const deliver = (s.shell as unknown as { __deliver: Deliver }).__deliver;
    expect(deliver('event', 'pending-open-files', '{"n":1}')).toBe(2);
    expect(got).toEqual([{ n: 1 }, ['second', { n: 1 }]]);
    // The failure is thrown from a task of its own.
    expect(() => s.runTasks()).toThrow('listener broke');
    expect(deliver('event', 'other', 'null')).toBe(0);
    off1();
    expect(s.posted).toHaveLength(3);
    off2();
    expect(s.posted[3]).toEqual(['tok-1', 'op', 'event.unlisten', '{"event":"pending-open-files"}']);
  });
});

describe('navigation of the top frame', () => {
  // destination, cancelled
  const cases: Array<[string | undefined, boolean]> = [
    ['vantorel://app', false],
    ['vantorel://app/index.html?file=x', false],
    ['VANTOREL://APP/index.html', false],
    ['vantorel://app#top', false],
    ['vantorel://application/index.html', true],
    ['about:blank', true],
    ['data:text/html,x', true],
    ['https://example.com/', true],
    [undefined, true],
  ];
  it.each(cases)('to %s', (url, cancelled) => {
    const s = installed();
    let prevented = false;
    s.navigate!({ cancelable: true, destination: url === undefined ? undefined : { url }, preventDefault: () => (prevented = true) });
    expect(prevented).toBe(cancelled);
  });
  it('leaves a navigation that cannot be cancelled', () => {
    const s = installed();
    let prevented = false;
    s.navigate!({ cancelable: false, destination: { url: 'about:blank' }, preventDefault: () => (prevented = true) });
    expect(prevented).toBe(false);
  });
});
