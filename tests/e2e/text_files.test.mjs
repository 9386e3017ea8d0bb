// Text files through the page global of the real executable: a GBK file is
// read, saved back as UTF-8 and its status asked; the bridge's refusals reach
// the page as plain message strings.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './lib/app.mjs';

const MOUNTED = "document.querySelector('#root').childElementCount > 0";

describe('text files over the bridge', () => {
  let app;
  let dir;

  // Calls a command from the page; resolves to {ok, value, keys} where keys
  // are the reply object's keys in order, or {ok: false, reason, type}.
  const invoke = (command, args) =>
    app.executeAsync(`
      return window.__VANTOREL_SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(
        (value) => ({ ok: true, value, keys: value && typeof value === 'object' ? Object.keys(value) : null }),
        (reason) => ({ ok: false, reason, type: typeof reason }));`);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-text-'));
    app = await launchApp();
    await app.waitFor(MOUNTED, { what: 'the page to mount' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('a GBK file is read, saved back as UTF-8 and read again', async () => {
    const path = join(dir, 'gbk.md');
    // "中文" CRLF, then U+0080 as a four-byte sequence.
    writeFileSync(path, Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0x0d, 0x0a, 0x81, 0x30, 0x81, 0x30]));
    const read = await invoke('read_text_file', { path });
    assert.equal(read.ok, true, read.reason);
    assert.deepEqual(read.keys, ['content', 'encoding', 'lineEnding', 'hadBom', 'lossy']);
    assert.deepEqual(read.value, {
      content: '中文\r\n\u0080',
      encoding: 'GBK',
      lineEnding: 'CRLF',
      hadBom: false,
      lossy: false,
    });

    const saved = await invoke('write_text_file', { path, content: read.value.content, keepBom: false });
    assert.deepEqual(saved, { ok: true, value: null, keys: null });
    assert.deepEqual(readFileSync(path), Buffer.from('中文\r\n\u0080', 'utf8'));

    const again = await invoke('read_text_file', { path });
    assert.equal(again.value.encoding, 'UTF-8');
    assert.equal(again.value.content, read.value.content);

    const stat = await invoke('stat_file', { path });
    // The record's three fields in order, then the file's stamp.
    assert.deepEqual(stat.keys, ['exists', 'mtimeMs', 'size', 'stamp']);
    assert.equal(stat.value.size, Buffer.byteLength('中文\r\n\u0080'));
    const { dev, ino, size } = statSync(path, { bigint: true });
    assert.match(stat.value.stamp, new RegExp(`^${dev}:${ino}:${size}:\\d+\\.\\d+:\\d+\\.\\d+$`));
  });

  test('a missing file has a status and fails to read with its message', async () => {
    const missing = join(dir, 'missing.md');
    assert.deepEqual((await invoke('stat_file', { path: missing })).value, { exists: false, mtimeMs: 0, size: 0, stamp: '' });
    const read = await invoke('read_text_file', { path: missing });
    assert.equal(read.ok, false);
    assert.equal(read.type, 'string');
    assert.match(read.reason, /^读取文件失败：/);
  });

  test('refusals of the bridge are strings naming the key or the command', async () => {
    const path = join(dir, 'kept.md');
    writeFileSync(path, 'kept');
    const bad = await invoke('write_text_file', { path, content: 'new', keepBom: 'true' });
    assert.equal(bad.ok, false);
    assert.equal(bad.type, 'string');
    assert.match(bad.reason, /keepBom/);
    assert.doesNotMatch(bad.reason, /"true"/);
    assert.equal(readFileSync(path, 'utf8'), 'kept');

    const unknown = await invoke('READ_TEXT_FILE', { path });
    assert.equal(unknown.ok, false);
    assert.match(unknown.reason, /READ_TEXT_FILE/);
  });
});
