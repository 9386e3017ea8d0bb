// Drives the real vantorel executable under Xvfb through WebKitWebDriver (plain
// WebDriver over HTTP with Node's fetch). Run a test file with
//   VANTOREL_BIN=build/vantorel VANTOREL_ARTIFACTS=build/artifacts xvfb-run -a node --test tests/e2e/x.test.mjs
//
// Usage:
//   import { launchApp, runLaterStart } from './lib/app.mjs';
//   const app = await launchApp({ files: ['/tmp/a.md'] });   // fresh XDG_DATA_HOME
//   await app.waitFor(() => document.querySelector('#root') !== null);
//   await app.keepNotices(); ...; await app.waitForNotice('已保存');  // a notice, however briefly shown
//   const text = await app.waitForNotice(/^已导出 HTML/);   // a pattern; resolves with the text shown
//   const v = await app.executeAsync('return window.__VANTOREL_SHELL__.invoke("take_pending_open_files")');
//   const el = await app.find('#root'); await app.click(el); await app.sendKeys(el, 'abc');
//   await app.screenshot('name');            // PNG saved under VANTOREL_ARTIFACTS
//   await app.switchToWindow('doc-1');       // document windows are driven too; back with 'main'
//   const r = await runLaterStart(app, ['/tmp/b.md']);  // a later start of the program: {code, stdout, stderr}
//   await app.waitForExit();                 // after the page closed its last window
//   app.webProcessPids();                    // the app's page processes (to kill one)
//   await app.reconnect();                   // a new session on the same program (after its page process died)
//   app.exitStatus();                        // {code, signal} once the program ended, else null
//   await app.close();                       // ends the session and the app; removes a data folder it made
//
// launchApp options:
//   files     extra command-line arguments after --automation (files to open)
//   dataHome  use this XDG_DATA_HOME instead of a fresh one (kept on close)
//   env       extra environment variables for the app
//   autosave  true for the app's own default (on); otherwise a data folder
//             without stored interface settings starts with autosave off
//
// Every launch also gets its own XDG_RUNTIME_DIR ("<dataHome>/run"), where the
// program keeps its single-instance lock and socket, so apps launched by
// different tests never hand over to each other; runLaterStart uses the same
// folder, so its start does hand over to the app it is given.
//
// executeScript/executeAsync take a function body, as WebDriver does: use
// `return` for the result; executeAsync also accepts a body that returns a
// promise (it is awaited) and reports a rejection as a thrown Error.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const DRIVER = process.env.WEBKIT_WEBDRIVER || '/usr/bin/WebKitWebDriver';

export const appBinary = () => {
  const bin = process.env.VANTOREL_BIN;
  if (!bin) throw new Error('VANTOREL_BIN is not set (path of the built vantorel executable)');
  return bin;
};

export const artifactsDir = () => {
  const dir = process.env.VANTOREL_ARTIFACTS || join(tmpdir(), 'vantorel-artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
};

export function freshDataHome() {
  return mkdtempSync(join(tmpdir(), 'vantorel-e2e-'));
}

// The environment of the program for a data folder: its XDG_DATA_HOME and a
// private XDG_RUNTIME_DIR inside it.
export function appEnv(dataHome) {
  const run = join(dataHome, 'run');
  mkdirSync(run, { recursive: true, mode: 0o700 });
  // NO_AT_BRIDGE: no accessibility bus lives in the private runtime folder,
  // and GTK would warn about it on standard error.
  // A config folder of its own too: the toolkit keeps its chooser settings
  // and bookmarks there, and suites running side by side share nothing.
  const config = join(dataHome, 'config');
  mkdirSync(config, { recursive: true });
  return { XDG_DATA_HOME: dataHome, XDG_RUNTIME_DIR: run, XDG_CONFIG_HOME: config, NO_AT_BRIDGE: '1' };
}

// A port that is free now, for a listener the driver or the program opens a
// moment later. It is taken below the system's range for ports it hands out
// itself (outgoing connections and listeners on port 0 use 32768 and up):
// many suites at once open connections all the time, and a port from that
// range was taken again before the program could listen on it (its
// inspector then failed to start, and the driver waited for it in vain).
const PORTS_FROM = 20_000;
const PORTS_TO = 32_000;
function portIsFree(port) {
  return new Promise((resolve) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
  });
}
async function freePort() {
  for (let i = 0; i < 200; i++) {
    const port = PORTS_FROM + Math.floor(Math.random() * (PORTS_TO - PORTS_FROM));
    if (await portIsFree(port)) return port;
  }
  throw new Error(`no free port between ${PORTS_FROM} and ${PORTS_TO}`);
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// A WebDriver command that has no answer after this long will never have
// one: the page's own script time limit is 30 s, and a slow machine answers
// anything else within seconds. The test then fails with the command's name
// instead of hanging until the test runner ends it. Typing takes a turn of
// the page per key, so keys and actions add a second each (a page that
// restyles a long document on every key takes a good part of that on a
// loaded machine).
const COMMAND_LIMIT_MS = 120_000;
const PER_KEY_MS = 1000;
// Node's fetch gives up on an answer after 300 s whatever the signal says:
// a command's limit stays below that.
const KEYS_PER_COMMAND = 100;

function commandLimit(body) {
  let keys = 0;
  if (body && typeof body.text === 'string') keys += [...body.text].length;
  if (body && Array.isArray(body.actions)) for (const source of body.actions) keys += source.actions?.length ?? 0;
  return COMMAND_LIMIT_MS + keys * PER_KEY_MS;
}
// How long the harness waits for a state by default: enough for a loaded
// two-core machine; a state that is reached returns at once.
const WAIT_LIMIT_MS = 60_000;

// A process as /proc shows it: its parent, its state and when it started
// (in clock ticks since boot), or null once it is gone. "pid (comm) state
// ppid ..."; comm may hold spaces and parentheses.
function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0], ppid: Number(fields[1]), start: fields[19] };
  } catch {
    return null;
  }
}

// The processes whose parent is pid.
function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (/^\d+$/.test(entry) && procStat(entry)?.ppid === pid) out.push(Number(entry));
  }
  return out;
}

// A process known by its id and its start time: ids come round (a busy
// machine starts thousands of processes a minute), so a process that ended is
// never taken for the one that got its id later, and is never signalled.
function known(pid) {
  return { pid, start: procStat(pid)?.start };
}

// Whether the process still runs (a zombie has ended).
function alive(proc) {
  const now = procStat(proc.pid);
  return now !== null && now.start === proc.start && now.state !== 'Z';
}

function signal(proc, sig) {
  if (!alive(proc)) return;
  try {
    process.kill(proc.pid, sig);
  } catch {
    // ended meanwhile
  }
}

// The running processes and all their descendants, listed before any of
// them is signalled: once a process ends, its children go to another parent
// and can no longer be found from it.
function withDescendants(procs) {
  const out = new Map();
  const walk = (proc) => {
    if (out.has(proc.pid) || !alive(proc)) return;
    out.set(proc.pid, proc);
    for (const child of childrenOf(proc.pid)) walk(known(child));
  };
  for (const proc of procs) walk(proc);
  return [...out.values()];
}

// Ends the processes: SIGTERM to them, then SIGKILL to whatever of them and
// their descendants (the app's web and network processes) is still there
// after 5 s, and returns once all of those are gone. An app started next on
// the same data folder then never meets this one still holding the
// single-instance lock (it would hand its files over and end) or its web data.
async function endProcesses(procs) {
  const all = withDescendants(procs);
  for (const proc of procs) signal(proc, 'SIGTERM');
  for (let i = 0; i < 100 && all.some(alive); i++) await delay(50);
  for (const proc of all) signal(proc, 'SIGKILL');
  for (const until = Date.now() + WAIT_LIMIT_MS; all.some(alive) && Date.now() < until; ) await delay(50);
  const left = all.filter(alive);
  if (left.length) throw new Error(`processes ${left.map((p) => p.pid).join(', ')} did not end after SIGKILL`);
}

// What the processes and their descendants are doing, one line each: id,
// name, and their threads by state and the kernel function each waits in
// ("S:do_epoll_wait×12"), for a report of a start that did not finish.
function describeProcesses(procs) {
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8').trim();
    } catch {
      return '?';
    }
  };
  const lines = [];
  for (const { pid } of withDescendants(procs)) {
    const waits = new Map();
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      // ended meanwhile
    }
    for (const t of tasks) {
      const stat = read(`/proc/${pid}/task/${t}/stat`);
      const key = `${stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0]}:${read(`/proc/${pid}/task/${t}/wchan`) || '-'}`;
      waits.set(key, (waits.get(key) ?? 0) + 1);
    }
    lines.push(`${pid} ${read(`/proc/${pid}/comm`)} ${[...waits].map(([k, n]) => `${k}×${n}`).join(' ')}`);
  }
  return lines.join('\n');
}

// A child process and its identity, taken at once: it cannot have ended and
// given its id away before it is read, as it is ours and not yet reaped.
function started(file, args, options) {
  const child = spawn(file, args, options);
  return { child, proc: known(child.pid) };
}

async function waitForDriver(base, driver) {
  for (const until = Date.now() + WAIT_LIMIT_MS; Date.now() < until; ) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await delay(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

class WebDriverError extends Error {
  constructor(status, body) {
    const v = body && body.value;
    // The driver may leave the message out; its error code still says what it refused.
    super(`WebDriver HTTP ${status}${v && v.error ? ` ${v.error}` : ''}${v && v.message ? `: ${v.message}` : ''}`);
    this.error = v && v.error;
  }
}

export class App {
  constructor(base, session, driver, program, dataHome, ownsDataHome, driverLog) {
    this.base = base;
    this.session = session;
    this.driver = driver;
    this.program = program;
    // The program's id, for a test that signals it; close() ends the
    // program and whatever it started.
    this.appPids = [program.proc.pid];
    this.dataHome = dataHome;
    this.ownsDataHome = ownsDataHome;
    this.driverLog = driverLog;
  }

  // How the program ended: {code, signal}, or null while it runs.
  exitStatus() {
    const p = this.program.child;
    return p.exitCode === null && p.signalCode === null ? null : { code: p.exitCode, signal: p.signalCode };
  }

  // A new session on the same program, for example after its page process
  // died, which ends a session.
  async reconnect() {
    this.session = await newSession(this.base);
  }

  async cmd(method, path, body) {
    const limit = commandLimit(body);
    let r;
    try {
      r = await fetch(`${this.base}/session/${this.session}${path}`, {
        method,
        headers: body ? { 'content-type': 'application/json' } : undefined,
        body: body ? JSON.stringify(body) : undefined,
        signal: AbortSignal.timeout(limit),
      });
    } catch (e) {
      if (e.name !== 'TimeoutError') throw e;
      throw new Error(
        `WebDriver ${method} ${path} got no answer in ${limit / 1000} s: the driver or the app stalled` +
          `\n--- WebKitWebDriver and app output ---\n${this.driverLog()}`,
      );
    }
    const json = await r.json().catch(() => ({}));
    if (!r.ok) throw new WebDriverError(r.status, json);
    return json.value;
  }

  // Runs a function body synchronously in the page; returns its result.
  executeScript(body, args = []) {
    return this.cmd('POST', '/execute/sync', { script: body, args });
  }

  // Runs a function body whose result may be a promise; resolves with its
  // value, throws when it rejects (the rejection's text in the message).
  async executeAsync(body, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (function () { ${body} }).apply(null, args)).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (e) => done({ ok: false, error: typeof e === 'string' ? e : String(e && e.message ? e.message : e) }));`;
    const r = await this.cmd('POST', '/execute/async', { script: wrapped, args });
    if (!r || !r.ok) throw Object.assign(new Error(r ? r.error : 'no result'), { rejection: r && r.error });
    return r.value;
  }

  // Polls a predicate body (no `return` needed: an expression) until truthy.
  async waitFor(expression, { timeoutMs = WAIT_LIMIT_MS, what = expression } = {}) {
    const until = Date.now() + timeoutMs;
    let last;
    while (Date.now() < until) {
      try {
        last = await this.executeScript(`return (${expression});`);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await delay(100);
    }
    throw new Error(`timed out waiting for ${what} (last: ${last})${await this.whatIsShown()}`);
  }

  // Keeps, in the page, each text the notice shows from now on. A notice
  // stays 6 s, and on a loaded machine two looks of waitFor can be further
  // apart than that (each is a round trip through the driver, the app and
  // the page): waitForNotice reads this record instead and cannot miss a
  // notice that came and went between two looks.
  keepNotices() {
    return this.executeScript(`if (window.__noticesShown) return;
      window.__noticesShown = [];
      let last = null;
      const look = () => {
        const text = document.querySelector('.app-notice')?.textContent ?? null;
        if (text !== null && text !== last) window.__noticesShown.push(text);
        last = text;
      };
      new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
      look();`);
  }

  // Waits until the notice has shown this text (a string: the whole text; a
  // RegExp: a text it matches) since keepNotices or since the last showing an
  // earlier wait took: each wait takes one showing, so a text shown again is
  // waited for anew. Resolves with the text shown.
  async waitForNotice(text, { timeoutMs = WAIT_LIMIT_MS, what = `the notice ${text instanceof RegExp ? text : JSON.stringify(text)}` } = {}) {
    if (!(await this.executeScript('return Array.isArray(window.__noticesShown);'))) {
      throw new Error('waitForNotice needs keepNotices first');
    }
    const matches =
      text instanceof RegExp
        ? `((t) => new RegExp(${JSON.stringify(text.source)}, ${JSON.stringify(text.flags.replace(/[gy]/g, ''))}).test(t))`
        : `((t) => t === ${JSON.stringify(text)})`;
    try {
      return await this.waitFor(
        `(() => { const shown = window.__noticesShown; const i = shown.findIndex(${matches});
          if (i < 0) return false; return shown.splice(0, i + 1)[i]; })()`,
        { timeoutMs, what },
      );
    } catch (e) {
      e.message += `; notices shown and not taken: ${JSON.stringify(await this.noticesShown().catch(() => 'unreadable'))}`;
      throw e;
    }
  }

  // The texts the notice has shown since keepNotices that no waitForNotice
  // has taken yet, oldest first.
  noticesShown() {
    return this.executeScript('return window.__noticesShown ?? null;');
  }

  // What the window shows when a wait fails: its dialogs and notice (and
  // what made the window ask a question it shows), and a screenshot, so that
  // a failure says what stood in the way.
  async whatIsShown() {
    try {
      const shown = await this.executeScript(`return {
        dialogs: [...document.querySelectorAll('.modal')].map((m) => m.textContent.slice(0, 300)),
        why: [...document.querySelectorAll('.modal [data-why]')].map((m) => m.dataset.why),
        notice: document.querySelector('.app-notice')?.textContent ?? null };`);
      const file = await this.screenshot(`wait-failed-${process.pid}-${Date.now()}`);
      return `; shown: ${JSON.stringify(shown)}; screenshot ${file}`;
    } catch (e) {
      return `; the window could not be read (${e?.message ?? e})`;
    }
  }

  title() {
    return this.cmd('GET', '/title');
  }

  // The WebDriver handles of the app's windows ("main" and "doc-*" alike).
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }

  // Makes the window with this label the one later commands go to; waits
  // until it exists. Returns its handle.
  async switchToWindow(label, { timeoutMs = WAIT_LIMIT_MS } = {}) {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      for (const handle of await this.windowHandles()) {
        // A window may go between the listing and the switch.
        const got = await this.cmd('POST', '/window', { handle })
          .then(() => this.executeScript('const s = window.__VANTOREL_SHELL__; return s ? s.window.label : null;'))
          .catch(() => null);
        if (got === label) return handle;
      }
      await delay(100);
    }
    throw new Error(`no window labelled ${label}`);
  }

  url() {
    return this.cmd('GET', '/url');
  }

  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }

  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENT];
  }

  // A click the driver refuses because something else would take it, or
  // because the element is not there to be hit, fails with what the page has
  // at the element's middle (the driver names neither).
  async click(element) {
    // Long lists lay out their rows only near the view (content-visibility:
    // auto): a row that has just appeared, or lies further down, is drawn
    // with the next frame after it comes into view, and the driver finds
    // nothing to click before that. Bring it into view as the driver would
    // and wait for that frame, as a user sees a row before clicking it. (If
    // it is still not drawn after 20 s, the click below fails and says what
    // the page has there.)
    await this.executeAsync(
      `const el = arguments[0];
       // Laid out, or with no box at all (the driver then says so itself).
       const drawn = () => !el.checkVisibility || !el.checkVisibility() || el.checkVisibility({ contentVisibilityAuto: true });
       if (drawn()) return;
       el.scrollIntoView({ block: 'end', inline: 'nearest' });
       const until = Date.now() + 20000;
       return new Promise((resolve) => {
         const look = () => (drawn() || Date.now() > until ? resolve() : requestAnimationFrame(look));
         requestAnimationFrame(look);
       });`,
      [{ [ELEMENT]: element }],
    );
    try {
      return await this.cmd('POST', `/element/${element}/click`, {});
    } catch (e) {
      if (e.error !== 'element click intercepted' && e.error !== 'element not interactable') throw e;
      const at = await this.executeScript(
        `const el = arguments[0];
         const name = (n) => n ? n.tagName.toLowerCase() + [...n.classList].map((c) => '.' + c).join('') : null;
         const r = el.getBoundingClientRect();
         const x = Math.min(Math.max(r.left + r.width / 2, 0), innerWidth - 1);
         const y = Math.min(Math.max(r.top + r.height / 2, 0), innerHeight - 1);
         const hit = document.elementFromPoint(x, y);
         return { element: name(el), connected: el.isConnected, rect: [r.left, r.top, r.width, r.height].map(Math.round),
           hit: name(hit), hitText: hit ? hit.textContent.slice(0, 80) : null };`,
        [{ [ELEMENT]: element }],
      ).catch((x) => `unreadable (${x.message})`);
      e.message += `; at the element's middle: ${JSON.stringify(at)}${await this.whatIsShown()}`;
      throw e;
    }
  }

  // Types the text into the element, in commands of at most KEYS_PER_COMMAND
  // keys: each key is a turn of the page, and a long text in one command can
  // outlast the 300 s Node's fetch waits for an answer on a loaded machine.
  // A text with modifier keys goes whole (the driver lets them go at the end
  // of each command).
  async sendKeys(element, text) {
    const keys = [...text];
    if (keys.length === 0) return void (await this.cmd('POST', `/element/${element}/value`, { text }));
    const step = /[\uE008-\uE00A\uE03D\uE050-\uE053]/.test(text) ? keys.length : KEYS_PER_COMMAND;
    for (let i = 0; i < keys.length; i += step) {
      await this.cmd('POST', `/element/${element}/value`, { text: keys.slice(i, i + step).join('') });
    }
  }

  // Saves a PNG of the window under the artifacts folder; returns its path.
  async screenshot(name) {
    const b64 = await this.cmd('GET', '/screenshot');
    const file = join(artifactsDir(), `${name}.png`);
    writeFileSync(file, Buffer.from(b64, 'base64'));
    return file;
  }

  // Resolves when the app process has ended by itself (last window closed).
  async waitForExit({ timeoutMs = WAIT_LIMIT_MS } = {}) {
    const until = Date.now() + timeoutMs;
    while (this.exitStatus() === null) {
      if (Date.now() > until) throw new Error('the app did not end');
      await delay(50);
    }
  }

  // The page (web content) processes of the app: descendants named
  // WebKitWebProcess.
  webProcessPids() {
    return withDescendants([this.program.proc])
      .map((p) => p.pid)
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      });
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    try {
      await fetch(`${this.base}/session/${this.session}`, { method: 'DELETE', signal: AbortSignal.timeout(30_000) });
    } catch {
      // the driver may already be gone
    }
    await endProcesses([this.driver.proc, this.program.proc]);
    if (this.ownsDataHome) rmSync(this.dataHome, { recursive: true, force: true });
  }
}

async function newSession(base) {
  const r = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {} } } }),
    signal: AbortSignal.timeout(COMMAND_LIMIT_MS),
  });
  const json = await r.json();
  if (!r.ok) throw new WebDriverError(r.status, json);
  return json.value.sessionId;
}

// Starts the vantorel executable with --automation and the given files, its
// remote inspector on a port chosen here, and WebKitWebDriver attached to it.
// The driver could start the program itself, but it takes the inspector's
// port by binding port 0 and closing it again, a port from the system's own
// range that another connection on a busy machine can take before the
// program listens on it; the driver then waits for an inspector that never
// comes. Started here, the port comes from below that range (freePort), the
// program's output goes into the report, and app.exitStatus() and
// app.reconnect() (a new session on the same program, for example after its
// page process died, which ends a session) work for every launch.
export async function launchApp({ files = [], dataHome, env = {}, autosave = false } = {}) {
  const ownsDataHome = !dataHome;
  const home = dataHome || freshDataHome();
  if (!autosave) storeAutosaveOff(home);
  const port = await freePort();
  const inspector = `127.0.0.1:${await freePort()}`;
  let driverLog = '';
  const program = started(appBinary(), ['--automation', ...files], {
    // What the driver sets for a program it starts: overlay scrollbars, and
    // where its inspector listens.
    env: { ...process.env, ...appEnv(home), GTK_OVERLAY_SCROLLING: '1', ...env, WEBKIT_INSPECTOR_SERVER: inspector },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  program.child.stdout.on('data', (d) => (driverLog += d));
  program.child.stderr.on('data', (d) => (driverLog += d));
  const driver = started(DRIVER, [`--port=${port}`, '--host=127.0.0.1', `--target=${inspector}`, '--replace-on-new-session'], {
    env: { ...process.env, ...appEnv(home), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.child.stdout.on('data', (d) => (driverLog += d));
  driver.child.stderr.on('data', (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(base, driver.child);
    let session;
    // The program may still be starting its inspector.
    for (const until = Date.now() + WAIT_LIMIT_MS; ; ) {
      const { exitCode, signalCode } = program.child;
      if (exitCode !== null || signalCode !== null)
        throw new Error(`the program ended before a session was made (code ${exitCode}, signal ${signalCode})`);
      try {
        session = await newSession(base);
        break;
      } catch (e) {
        if (Date.now() > until) throw e;
        await delay(100);
      }
    }
    return new App(base, session, driver, program, home, ownsDataHome, () => driverLog);
  } catch (e) {
    // What the driver and the program were doing, and then they end, the
    // program too: one that hangs must not go on taking the machine from the
    // suites after this one.
    const both = [driver.proc, program.proc];
    const shown = describeProcesses(both);
    await endProcesses(both).catch(() => {});
    if (ownsDataHome) rmSync(home, { recursive: true, force: true });
    // Some errors (a fetch's time-out) have a message that cannot be set: the
    // output goes into a new error that keeps the first as its cause.
    throw new Error(`${e.message}\n--- processes ---\n${shown}\n--- WebKitWebDriver and program output ---\n${driverLog}`, { cause: e });
  }
}

// Autosave is off for a data folder whose interface settings are not stored
// yet, unless a launch asks for the app's own default (on, every 30 s): a tick
// on a slow machine can save a tab between an edit and a test's look at its
// dirty mark. Settings already stored (by an earlier run or by the test) are
// kept as they are.
function storeAutosaveOff(home) {
  storePrefs(home, { ui: JSON.stringify({ autosave: false }) }, { keep: true });
}

// Stores preferences ({key: text}) in a data folder's database for the next
// start of the program, which creates its tables only where missing and reads
// what it finds. With keep, a key already stored keeps its value.
export function storePrefs(home, prefs, { keep = false } = {}) {
  const folder = join(home, 'app.vantorel.desktop');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const text = (v) => `'${String(v).replaceAll("'", "''")}'`;
  const rows = Object.entries(prefs).map(([key, value]) => `(${text(key)}, ${text(value)})`);
  execFileSync('sqlite3', [
    join(folder, 'vantorel.db'),
    `CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);
     INSERT OR ${keep ? 'IGNORE' : 'REPLACE'} INTO prefs (key, value) VALUES ${rows.join(', ')};`,
  ]);
}

// Runs the executable once more as a later start of the running app (an App,
// or the data folder one was launched with) and resolves when it ends:
// {code, signal, stdout, stderr}.
export function runLaterStart(appOrDataHome, args = [], { env = {}, cwd, timeoutMs = WAIT_LIMIT_MS } = {}) {
  const dataHome = typeof appOrDataHome === 'string' ? appOrDataHome : appOrDataHome.dataHome;
  return new Promise((resolve, reject) => {
    const child = spawn(appBinary(), args, {
      env: { ...process.env, ...appEnv(dataHome), ...env },
      cwd,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`later start did not end within ${timeoutMs} ms\n${stderr}`));
    }, timeoutMs);
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}
