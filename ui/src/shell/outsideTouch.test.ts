// The watch for outside changes over real files: another program that only
// touches a file (its times move, its text stays) is no change for the tab;
// one that changes its text is, however little.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { FileStat, TextFile } from '../bridge/platform';
import { createDocuments, type DocumentsBridge, type FileStamp } from '../editor/documents';
import { createStore } from '../common/store';
import { isDirty, tabsReducer } from '../editor/tabs';
import { modalsReducer, NO_MODALS } from './modals';
import { askAboutOutsideChange, createOutsideChanges, reloadedNotice } from './outsideChanges';
import { createOwnWrites } from './ownWrites';
import { testDocumentsHost } from '../testing/documentsHost';

const folders: string[] = [];
afterEach(() => {
  while (folders.length) rmSync(folders.pop()!, { recursive: true, force: true });
});

// The host's answers, read from the file system: its stamp is the file's
// identity, size and both times to the nanosecond.
function statOf(path: string): FileStat {
  let out: string;
  try {
    out = execFileSync('stat', ['-c', '%i:%s:%.9Y:%.9Z', path], { encoding: 'utf8' }).trim();
  } catch {
    return { exists: false, mtimeMs: 0, size: 0, stamp: '' };
  }
  const [, size, mtime] = out.split(':');
  return { exists: true, mtimeMs: Math.round(Number(mtime) * 1000), size: Number(size), stamp: out };
}

function readText(path: string): TextFile {
  const raw = readFileSync(path, 'utf8');
  const crlf = raw.includes('\r\n');
  return { content: crlf ? raw.replace(/\r\n/g, '\n') : raw, encoding: 'UTF-8', lineEnding: crlf ? 'CRLF' : 'LF', hadBom: false };
}

async function openReal(text: string, watchStat: (path: string) => Promise<FileStat> = async (p) => statOf(p)) {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-touch-'));
  folders.push(dir);
  const path = join(dir, 'a.md');
  writeFileSync(path, text);
  const disk: DocumentsBridge = {
    isDesktop: () => true,
    readTextFile: async (p) => readText(p),
    writeTextFile: async (p, content) => writeFileSync(p, content),
    statFile: async (p) => statOf(p),
    pickMarkdownFile: async () => null,
    pickMarkdownSavePath: async () => null,
    browserPickMarkdown: async () => null,
    downloadText: () => undefined,
  };
  const tabs = createStore(tabsReducer, { tabs: [], activeId: null });
  const modals = createStore(modalsReducer, NO_MODALS);
  const fileStats = new Map<string, FileStamp>();
  const writes = createOwnWrites(disk);
  const conflictMarks = new Set<string>();
  const records = { notices: [] as string[], errors: [] as string[], deleted: [] as string[] };
  const docs = createDocuments(
    testDocumentsHost({ ...disk, writeTextFile: writes.writeTextFile }, tabs, fileStats, records, (id, seen) =>
      askAboutOutsideChange(modals, conflictMarks, id, seen),
    ),
  );
  const watch = createOutsideChanges({
    tabs, modals, docs, fileStats, writes, conflictMarks, keeper: null, statFile: watchStat,
    showNotice: (m) => records.notices.push(m),
  });
  await docs.openDocument(path);
  watch.forgetClosedTabs();
  const tab = () => tabs.getState().tabs[0];
  const type = (content: string) => tabs.dispatch({ type: 'updateContent', id: tab().id, content });
  return { path, tab, type, watch, docs, notices: records.notices, errors: records.errors, fileStats, asked: () => modals.getState().conflict ?? [] };
}

const TEXT = '# a\n\nalpha beta\n';
// What another program does to the file, and whether the text changed.
const touches: [string, boolean, (path: string) => void][] = [
  ['touch -d puts an old time on it', false, (p) => execFileSync('touch', ['-d', '2001-02-03 04:05:06.123456789', p])],
  ['touch -m -d puts a later time on it', false, (p) => execFileSync('touch', ['-m', '-d', '2031-02-03 04:05:06', p])],
  ['chmod changes its permissions', false, (p) => execFileSync('chmod', ['600', p])],
  ['the same text is written again', false, (p) => writeFileSync(p, TEXT)],
  ['a text of the same size is written', true, (p) => writeFileSync(p, TEXT.replace('alpha', 'ALPHA'))],
  ['the same text with CRLF line ends is written', true, (p) => writeFileSync(p, TEXT.replace(/\n/g, '\r\n'))],
];

describe('a touched file with the same text is no outside change', () => {
  it.each(touches)('a dirty tab: %s; asked = %s', async (_name, changed, change) => {
    const w = await openReal(TEXT);
    w.type(`${TEXT}mine\n`);
    const seen = w.fileStats.get(w.tab().id)!;
    change(w.path);
    expect(statOf(w.path).stamp).not.toBe(seen.stamp);
    await w.watch.check();
    expect(w.asked()).toEqual(changed ? [w.tab().id] : []);
    expect(isDirty(w.tab())).toBe(true);
    if (changed) return;
    // The new state counts as seen; a later change of the text is asked about.
    expect(w.fileStats.get(w.tab().id)?.stamp).toBe(statOf(w.path).stamp);
    writeFileSync(w.path, '# a\n\nfrom another program\n');
    await w.watch.check();
    expect(w.asked()).toEqual([w.tab().id]);
    expect([...w.notices, ...w.errors]).toEqual([]);
  });

  it.each(touches)('a clean tab: %s; reloaded = %s', async (_name, changed, change) => {
    const w = await openReal(TEXT);
    change(w.path);
    await w.watch.check();
    expect([...w.notices, ...w.errors]).toEqual(changed ? [reloadedNotice('a.md')] : []);
    expect(w.tab().savedContent).toBe(readText(w.path).content);
    expect(w.fileStats.get(w.tab().id)?.stamp).toBe(statOf(w.path).stamp);
    expect(w.asked()).toEqual([]);
  });
});

describe('a check that read the file before a save ended', () => {
  it('does not take the state it read for the state the save left', async () => {
    // The check's look at the file is answered as the file was, after the save.
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    let hold = false;
    const w = await openReal(TEXT, async (p) => {
      const st = statOf(p);
      if (hold) await held;
      return st;
    });
    hold = true;
    const checking = w.watch.check();
    w.type(`${TEXT}mine\n`);
    expect(await w.docs.saveDocument(w.tab(), false)).toBe(true);
    const written = statOf(w.path).stamp;
    expect(w.fileStats.get(w.tab().id)?.stamp).toBe(written);
    release();
    await checking;
    hold = false;
    expect(w.fileStats.get(w.tab().id)?.stamp).toBe(written);
    // Typed again: the next save writes without a question, and so does a check.
    w.type(`${TEXT}mine again\n`);
    await w.watch.check();
    expect(await w.docs.saveDocument(w.tab(), false)).toBe(true);
    expect(readFileSync(w.path, 'utf8')).toBe(`${TEXT}mine again\n`);
    expect(w.asked()).toEqual([]);
  });
});
