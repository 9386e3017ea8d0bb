// The page global `__VANTOREL_SHELL__` that the desktop host defines at
// document start in the top frame of its own pages, over the host's script
// message handler: its declared shape, and the code that defines it. The code
// is built on its own into one classic script (see pageScript.ts), which the
// host runs with this window's settings; the interface reaches the global
// only through platform.ts. In a plain browser (web fallback mode) it is absent.
// Pages must not hard-code the host's URI scheme.

import { makeBodyCall, type BodyCallConfig, type FastLane } from './bodyCall';

export interface ShellDialogFilter {
  name: string;
  extensions: string[];
}

export interface ShellOpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: ShellDialogFilter[];
}

export interface ShellSaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: ShellDialogFilter[];
}

export interface ShellWebviewOptions {
  // Our index.html plus a query, e.g. "index.html?file=%2Fx%2Fa.md".
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  decorations?: boolean;
}

export interface ShellWindow {
  // This window's label: "main" or "doc-" followed by a number.
  readonly label: string;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  // The drag region's double-click.
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  // Call on mousedown in the drag region.
  startDragging(): Promise<void>;
  // Asks to close: runs the close-request listeners like the window's own close button.
  close(): Promise<void>;
  // Closes at once, without a close request.
  destroy(): Promise<void>;
  // The system print dialog for this window's page; true when it printed.
  print(): Promise<boolean>;
  // While at least one listener is registered, a close request (close button,
  // Alt+F4, close()) is cancelled and the listeners are called; the page then
  // calls destroy() itself. Returns the unlisten function.
  onCloseRequested(cb: () => void): () => void;
}

export interface ShellDialog {
  // Resolves with the chosen path, an array of paths (multiple), or null when cancelled.
  open(opts: ShellOpenDialogOptions): Promise<string | string[] | null>;
  // Resolves with the chosen path or null. A name without extension gets the
  // first filter's first extension.
  save(opts: ShellSaveDialogOptions): Promise<string | null>;
}

export interface ShellEvent {
  // Application events (e.g. "pending-open-files", payload null), delivered to
  // every listener in every window. Resolves with the unlisten function.
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
}

export interface ShellWebview {
  // Opens a new window showing our index.html with the query of opts.url.
  // label must match "doc-*".
  create(label: string, opts: ShellWebviewOptions): Promise<void>;
}

export interface VantorelShell {
  // One of the host's commands. Resolves with the reply's JSON value; rejects
  // with the message string (a string, not an Error).
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  // The identity of this run of the host, the same for every window it opens.
  readonly instance: string;
  window: ShellWindow;
  dialog: ShellDialog;
  event: ShellEvent;
  webview: ShellWebview;
}

/** This window's settings, filled in by the host when it adds the script. */
export interface PageConfig {
  /** The name of the host's script message handler. */
  handler: string;
  /** The window's token: the host takes only messages that carry it. */
  token: string;
  /** The window's label. */
  label: string;
  /** Our own origin, e.g. "vantorel://app". */
  origin: string;
  /** The identity of this run of the host. */
  instance: string;
  /** The commands whose calls go over the large-payload lane. */
  bodyCommands: string[];
  bodyCall: BodyCallConfig;
}

/** The host's script message handler: its promise settles with the reply. */
export interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface NavigateEvent {
  cancelable: boolean;
  destination?: { url: string };
  preventDefault(): void;
}

/** What the page global needs of the window it is defined on. */
export interface PageWindow {
  top: unknown;
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  navigation?: { addEventListener?: (type: 'navigate', listener: (e: NavigateEvent) => void) => void };
  setTimeout(handler: () => void, timeout?: number): unknown;
  addEventListener(type: 'load', listener: () => void, options?: { once?: boolean }): void;
  fetch: typeof fetch;
  __VANTOREL_SHELL__?: VantorelShell;
  [fastFunction: string]: unknown;
}

/** The host's way in: delivers an application event or a close request to
 *  this window's listeners; answers how many listeners it reached. */
export type Deliver = (kind: string, name: string, payloadJson: string) => number;

/** A failure as the message string the page global rejects with. */
export function reason(e: unknown): string {
  if (typeof e === 'string') return e;
  const message = e && (e as { message?: unknown }).message;
  return message ? String(message) : String(e);
}

const protoOf = Object.getPrototypeOf;
const isArray = Array.isArray;
const objectToString = Object.prototype.toString;

/**
 * The arguments of a call as JSON text. Anything JSON cannot carry (a
 * function, a symbol, a BigInt, a DOM node or any other object that is not
 * plain data, a cycle) is refused with a message string naming the top-level
 * key that holds it.
 */
export function encodeArgs(name: string, args: unknown): string {
  const refuse = (key: string, why: string) => 'invalid args `' + key + '` for command `' + name + '`: ' + why;
  if (args == null) return '{}';
  if (typeof args !== 'object' || isArray(args) || (protoOf(args) !== Object.prototype && protoOf(args) !== null)) {
    throw 'invalid args for ' + name + ': expected an object';
  }
  let top = 'args';
  try {
    return JSON.stringify(args, function (this: unknown, key: string, value: unknown) {
      if (this === args) top = key;
      const t = typeof value;
      if (t === 'function' || t === 'symbol' || t === 'bigint') throw refuse(top, 'a ' + t + ' is not JSON data');
      if (t === 'object' && value !== null && !isArray(value)) {
        const p: unknown = protoOf(value);
        if (p !== Object.prototype && p !== null) {
          throw refuse(top, 'a ' + objectToString.call(value).slice(8, -1) + ' object is not JSON data');
        }
      }
      return value;
    });
  } catch (e) {
    throw typeof e === 'string' ? e : refuse(top, reason(e));
  }
}

/**
 * Defines the page global on win, in its top frame only and only where the
 * host's message handler is there; a second run leaves the first global.
 * Answers whether it defined it.
 */
export function installPageGlobal(win: PageWindow, config: PageConfig): boolean {
  if (win.top !== win || win.__VANTOREL_SHELL__) return false;
  const mh = win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers[config.handler];
  if (!mh) return false;
  const { token, label, origin } = config;

  const postNow = mh.postMessage.bind(mh);
  // WebKit settles a message's reply promise without a microtask checkpoint
  // of its own, so whatever waits on it would run at the page's next
  // checkpoint, which can fall between two listeners of the user's next key
  // press or input event. A render there puts the field's old value back
  // before the input is read, and the typed text is lost. Every reply is
  // handed on from a task of its own instead.
  const defer = win.setTimeout.bind(win);
  const post = (message: unknown) =>
    new Promise<unknown>((resolve, reject) => {
      postNow(message).then(
        (v) => defer(() => resolve(v), 0),
        (e: unknown) => defer(() => reject(e), 0),
      );
    });

  // Commands with large texts go through the large-payload lane.
  const bodyCommands = new Set(config.bodyCommands);
  const fast = win[config.bodyCall.fastFunction];
  const callWithBody = makeBodyCall(
    win,
    token,
    config.bodyCall,
    typeof fast === 'function' ? (fast as FastLane) : null,
    encodeArgs,
    reason,
  );
  const call = (kind: 'invoke' | 'op', name: string, args?: unknown): Promise<unknown> => {
    if (kind === 'invoke' && bodyCommands.has(name)) return callWithBody(name, args);
    let text: string;
    try {
      text = encodeArgs(name, args);
    } catch (e) {
      return Promise.reject(e);
    }
    return post([token, kind, name, text]).then(
      (raw) => {
        const env = (typeof raw === 'string' ? JSON.parse(raw) : raw) as { ok?: unknown; value?: unknown; error?: unknown };
        if (env && env.ok === true) return env.value;
        throw env && typeof env.error === 'string' ? env.error : 'bridge failure';
      },
      (e: unknown) => {
        throw reason(e);
      },
    );
  };
  const nothing = () => undefined;
  const op = (name: string, args?: unknown) => call('op', name, args);

  // The page's first read, its stored interface preferences, leaves with this
  // script, before the page's own code has even arrived. The page's own read
  // of them takes that answer once, if it asks before the page has loaded and
  // before any preference is written; any later read asks the host again.
  let early: Promise<unknown> | null = call('invoke', 'db_pref_get', { key: 'ui' });
  early.catch(nothing);
  win.addEventListener(
    'load',
    () => {
      early = null;
    },
    { once: true },
  );
  const invoke = (name: string, args?: Record<string, unknown>): Promise<unknown> => {
    if (early !== null) {
      if (name === 'db_pref_set') early = null;
      else if (name === 'db_pref_get' && args != null && args.key === 'ui' && Object.keys(args).length === 1) {
        const answer = early;
        early = null;
        return answer;
      }
    }
    return call('invoke', name, args);
  };

  // The top frame stays on our own pages: a navigation elsewhere
  // (about:blank, data:, a web address) is cancelled before it starts.
  const ownPage = (url: string) => {
    const u = String(url).toLowerCase();
    return u === origin || [origin + '/', origin + '?', origin + '#'].some((p) => u.startsWith(p));
  };
  const navigation = win.navigation;
  if (navigation && typeof navigation.addEventListener === 'function') {
    navigation.addEventListener('navigate', (e) => {
      if (e.cancelable && !(e.destination && ownPage(e.destination.url))) e.preventDefault();
    });
  }

  type Entry<T> = { cb: T };
  const listeners = new Map<string, Set<Entry<(payload: unknown) => void>>>();
  const closeListeners = new Set<Entry<() => void>>();
  const shell: VantorelShell = {
    invoke,
    instance: config.instance,
    window: Object.freeze({
      label,
      minimize: () => op('window.minimize').then(nothing),
      maximize: () => op('window.maximize').then(nothing),
      unmaximize: () => op('window.unmaximize').then(nothing),
      toggleMaximize: () => op('window.toggleMaximize').then(nothing),
      isMaximized: () => op('window.isMaximized').then((v) => v === true),
      startDragging: () => op('window.startDragging').then(nothing),
      close: () => op('window.close').then(nothing),
      destroy: () => op('window.destroy').then(nothing),
      print: () => op('window.print').then((v) => v === true),
      onCloseRequested(cb: () => void) {
        const entry = { cb };
        closeListeners.add(entry);
        if (closeListeners.size === 1) op('window.interceptClose', { enabled: true }).catch(nothing);
        return () => {
          if (!closeListeners.delete(entry)) return;
          if (closeListeners.size === 0) op('window.interceptClose', { enabled: false }).catch(nothing);
        };
      },
    }),
    dialog: Object.freeze({
      open: (opts: ShellOpenDialogOptions) => op('dialog.open', opts || {}) as Promise<string | string[] | null>,
      save: (opts: ShellSaveDialogOptions) => op('dialog.save', opts || {}) as Promise<string | null>,
    }),
    event: Object.freeze({
      listen(event: string, cb: (payload: unknown) => void) {
        return op('event.listen', { event }).then(() => {
          const entry = { cb };
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event)!.add(entry);
          return () => {
            const set = listeners.get(event);
            if (set && set.delete(entry) && set.size === 0) {
              listeners.delete(event);
              op('event.unlisten', { event }).catch(nothing);
            }
          };
        });
      },
      emit: (event: string, payload?: unknown) =>
        op('event.emit', { event, payload: payload === undefined ? null : payload }).then(nothing),
    }),
    webview: Object.freeze({
      create: (viewLabel: string, opts: ShellWebviewOptions) =>
        op('webview.create', Object.assign({}, opts || {}, { label: viewLabel })).then(nothing),
    }),
  };
  // A listener's failure is reported as an uncaught error, and the others still run.
  const report = (e: unknown) =>
    win.setTimeout(() => {
      throw e;
    });
  const deliver: Deliver = (kind, name, payloadJson) => {
    if (kind === 'close-requested') {
      for (const entry of [...closeListeners]) {
        try {
          entry.cb();
        } catch (e) {
          report(e);
        }
      }
      return closeListeners.size;
    }
    const set = listeners.get(name);
    if (!set) return 0;
    const payload: unknown = JSON.parse(payloadJson);
    for (const entry of [...set]) {
      try {
        entry.cb(payload);
      } catch (e) {
        report(e);
      }
    }
    return set.size;
  };
  Object.defineProperty(shell, '__deliver', { value: deliver });
  Object.defineProperty(win, '__VANTOREL_SHELL__', { value: Object.freeze(shell), enumerable: false });
  return true;
}

declare global {
  interface Window {
    __VANTOREL_SHELL__?: VantorelShell;
  }
}

