// The interface's command wrappers (bridge/platform.ts) and the host's command
// table (the C++ sources under src/) must agree on every command name and on
// the argument keys each command reads, so the two cannot drift apart. The
// test reads both sources as text.
import { describe, expect, it } from 'vitest';
import platformSource from '../bridge/platform.ts?raw';

const HOST_SOURCES = import.meta.glob<string>('../../../src/**/*.{cpp,hpp}', {
  query: '?raw',
  import: 'default',
  eager: true,
});

/** The source without comments; string and character literals are kept. */
export function stripComments(src: string): string {
  let out = '';
  for (let i = 0; i < src.length; ) {
    const c = src[i];
    const raw = c === 'R' && src[i + 1] === '"' ? /^R"([^(\s]*)\(/.exec(src.slice(i)) : null;
    if (raw) {
      const end = src.indexOf(`)${raw[1]}"`, i + raw[0].length);
      const stop = end < 0 ? src.length : end + raw[1].length + 2;
      out += src.slice(i, stop);
      i = stop;
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < src.length && src[j] !== c && src[j] !== '\n') j += src[j] === '\\' ? 2 : 1;
      out += src.slice(i, j + 1);
      i = j + 1;
    } else if (c === '/' && src[i + 1] === '/') {
      while (i < src.length && src[i] !== '\n') i++;
    } else if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2);
      i = end < 0 ? src.length : end + 2;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

/** The text from an opening brace to its closing brace, skipping literals. */
function braceBlock(src: string, open: number): string {
  let depth = 0;
  for (let i = open; i < src.length; i++) {
    const c = src[i];
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < src.length && src[j] !== c) j += src[j] === '\\' ? 2 : 1;
      i = j;
    } else if (c === '{') depth++;
    else if (c === '}' && --depth === 0) return src.slice(open, i + 1);
  }
  return src.slice(open);
}

interface HostTable {
  /** Command name → the argument keys its entry reads. */
  commands: Map<string, Set<string>>;
}

function readHostTable(): HostTable {
  const sources = new Map(Object.entries(HOST_SOURCES).map(([f, text]) => [f, stripComments(text)] as const));
  expect(sources.size).toBeGreaterThan(10);
  const all = [...sources.values()].join('\n');

  // The reader's methods that take a key: `str(std::string_view key)`, ...
  const readerClass = /class ArgReader\b[^{]*/.exec(all);
  if (!readerClass) throw new Error('no ArgReader class in the host sources');
  const readerBody = braceBlock(all, readerClass.index + readerClass[0].length);
  const keyMethods = [...readerBody.matchAll(/(\w+)\(std::string_view key\b/g)].map((m) => m[1]);
  const keyRead = new RegExp(String.raw`\.(?:${keyMethods.join('|')})\(\s*"(\w+)"`, 'g');
  const keysIn = (text: string) => [...text.matchAll(keyRead)].map((m) => m[1]);

  // Helpers that take the reader read keys of their own (literal reads in the
  // body, and keys given as default arguments in a declaration).
  const helperKeys = new Map<string, Set<string>>();
  const helperSig = /\b(\w+)\s*\(\s*ArgReader&\s*\w*\s*(,[^)]*)?\)\s*(\{)?/g;
  for (const m of all.matchAll(helperSig)) {
    const keys = helperKeys.get(m[1]) ?? new Set<string>();
    for (const d of (m[2] ?? '').matchAll(/std::string_view\s+\w+\s*=\s*"(\w+)"/g)) keys.add(d[1]);
    if (m[3]) for (const k of keysIn(braceBlock(all, m.index + m[0].length - 1))) keys.add(k);
    helperKeys.set(m[1], keys);
  }

  const registration = /"([a-z0-9_]+)"\s*,\s*CommandKind::|\b\w+_command\(\s*"([a-z0-9_]+)"/g;
  const commands = new Map<string, Set<string>>();
  for (const src of sources.values()) {
    const found = [...src.matchAll(registration)];
    found.forEach((m, i) => {
      const segment = src.slice(m.index, i + 1 < found.length ? found[i + 1].index : src.length);
      const keys = new Set(keysIn(segment));
      for (const call of segment.matchAll(/\b(\w+)\s*\(/g)) for (const k of helperKeys.get(call[1]) ?? []) keys.add(k);
      commands.set(m[1] ?? m[2], keys);
    });
  }
  return { commands };
}

/** Command name → argument keys of each wrapper in platform.ts. */
function readInterfaceCalls(): Map<string, Set<string>> {
  const src = platformSource;
  const calls = new Map<string, Set<string>>();
  const call = /invokeCommand(?:<[^>]*>)?\(\s*'(\w+)'\s*(?:,\s*argsOf\(\{([^}]*)\}\))?\s*\)/g;
  for (const m of src.matchAll(call)) {
    const keys = (m[2] ?? '')
      .split(',')
      .map((k) => k.split(':')[0].trim())
      .filter(Boolean);
    calls.set(m[1], new Set(keys));
  }
  // Every call of the bridge in the file was understood.
  expect([...src.matchAll(/invokeCommand(?:<[^>]*>)?\(\s*'/g)].length).toBe(calls.size);
  return calls;
}

/** What differs between the interface's calls and the host's table. */
function mismatches(ui: Map<string, Set<string>>, host: HostTable): string[] {
  const out: string[] = [];
  const sorted = (keys: Set<string>) => [...keys].sort().join(',');
  for (const [name, keys] of ui) {
    const hostKeys = host.commands.get(name);
    if (!hostKeys) out.push(`${name}: not in the host table`);
    else if (sorted(keys) !== sorted(hostKeys)) out.push(`${name}: interface {${sorted(keys)}} host {${sorted(hostKeys)}}`);
  }
  return out;
}

describe('the command bridge', () => {
  const host = readHostTable();
  const ui = readInterfaceCalls();

  it('reads a host table and an interface that both hold the file and pending-file commands', () => {
    for (const name of ['read_text_file', 'write_text_file', 'stat_file', 'take_pending_open_files']) {
      expect(host.commands.has(name), name).toBe(true);
      expect(ui.has(name), name).toBe(true);
    }
    expect(host.commands.get('write_text_file')).toEqual(new Set(['path', 'content', 'keepBom', 'expectStamp']));
  });

  it('every command the interface calls is in the host table, with the keys the host reads', () => {
    expect(ui.size).toBeGreaterThan(20);
    expect(mismatches(ui, host)).toEqual([]);
  });

  it.each([
    ['a renamed command', (m: Map<string, Set<string>>) => m.set('rename_paths', m.get('rename_path')!), 'rename_paths: not in the host table'],
    ['a misspelt key', (m: Map<string, Set<string>>) => m.set('rename_path', new Set(['form', 'to'])), 'rename_path: interface {form,to} host {from,to}'],
    ['a missing key', (m: Map<string, Set<string>>) => m.set('write_text_file', new Set(['path', 'content'])), 'write_text_file: interface {content,path} host {content,expectStamp,keepBom,path}'],
    ['a nested object key', (m: Map<string, Set<string>>) => m.set('s3_upload_image', new Set(['filePath', 'fileName'])), 's3_upload_image: interface {fileName,filePath} host {config,fileName,filePath}'],
  ])('%s is caught', (_what, stray, expected) => {
    const copy = new Map(ui);
    stray(copy);
    expect(mismatches(copy, host)).toEqual([expected]);
  });

  it('comments are dropped, literals kept', () => {
    expect(stripComments('a("x"); // b("y")\n/* c("z") */ d(\'/\', "//")')).toBe('a("x"); \n d(\'/\', "//")');
  });
});
