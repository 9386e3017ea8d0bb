// Large texts between the page and the host travel as bytes, through the
// page-process extension's lane (sealed memory files) or, without it, over our
// own scheme: 64 MiB documents in each encoding arrive byte for byte both ways,
// Base64 payloads and drafts take the same path, only our own page with its
// window's token may use it, and a save killed half-way leaves a whole file.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './lib/app.mjs';

const SHELL = 'window.__VANTOREL_SHELL__';
const MOUNTED = "document.querySelector('#root') !== null && document.querySelector('#root').childElementCount > 0";
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const MiB = 1 << 20;
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Repeats a chunk to `count` copies in one buffer.
function repeat(chunk, count) {
  const out = Buffer.allocUnsafe(chunk.length * count);
  for (let i = 0; i < count; i++) chunk.copy(out, i * chunk.length);
  return out;
}

// The documents: each names its file's bytes and the text the host must
// decode from them (as UTF-8 bytes), and whether it has a byte order mark.
function documents(dir) {
  // 64 bytes of UTF-8: ASCII, CJK, an emoji (a surrogate pair in the page) and a newline.
  const utf8Chunk = Buffer.from('Vantorel 文档 line — 编辑器 😀 saved 保存 ok........\n', 'utf8');
  assert.equal(utf8Chunk.length, 64);
  const text8 = repeat(utf8Chunk, 64 * 1024 * 1024 / 64);
  const bom8 = Buffer.from([0xef, 0xbb, 0xbf]);

  // GBK: 40 ASCII bytes and 8 ideographs, 64 bytes of UTF-8 per chunk.
  const gbkText = 'GBK document line with ASCII text 12345' + '中文档编辑器保存' + '\n';
  const gbkChunk = Buffer.concat([
    Buffer.from('GBK document line with ASCII text 12345', 'ascii'),
    Buffer.from('d6d0cec4b5b5b1e0bcadc6f7b1a3b4e6', 'hex'),
    Buffer.from('\n', 'ascii'),
  ]);
  assert.equal(new TextDecoder('gbk').decode(gbkChunk), gbkText);
  const gbkText8 = Buffer.from(gbkText, 'utf8');
  assert.equal(gbkText8.length, 64);

  // UTF-16 LE with its mark: 32 units per chunk (16 ASCII, 14 ideographs, one
  // surrogate pair), the file exactly 64 MiB.
  const u16Text = 'UTF16 ascii 123 ' + '中文档编辑器保存中文档编辑器' + '😀';
  assert.equal(u16Text.length, 32);
  const u16Count = (64 * MiB - 2) / 64;
  const u16Body = repeat(Buffer.from(u16Text, 'utf16le'), Math.floor(u16Count));
  // Fill to 64 MiB with ASCII units.
  const u16Rest = 'x'.repeat((64 * MiB - 2 - u16Body.length) / 2);
  const u16File = Buffer.concat([Buffer.from([0xff, 0xfe]), u16Body, Buffer.from(u16Rest, 'utf16le')]);
  const u16Text8 = Buffer.concat([repeat(Buffer.from(u16Text, 'utf8'), Math.floor(u16Count)), Buffer.from(u16Rest, 'utf8')]);

  const docs = [
    { name: 'utf8.md', file: text8, text: text8, encoding: 'UTF-8', bom: false },
    { name: 'utf8-bom.md', file: Buffer.concat([bom8, text8.subarray(3)]), text: text8.subarray(3), encoding: 'UTF-8', bom: true },
    { name: 'gbk.md', file: repeat(gbkChunk, 64 * MiB / 64), text: repeat(gbkText8, 64 * MiB / 64), encoding: 'GBK', bom: false },
    { name: 'utf16le.md', file: u16File, text: u16Text8, encoding: 'UTF-16LE', bom: true },
  ];
  for (const d of docs) {
    d.path = join(dir, d.name);
    d.saved = join(dir, 'saved-' + d.name);
    writeFileSync(d.path, d.file);
  }
  return docs;
}

describe('document bytes over our own scheme', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vantorel-bytes-'));
    app = await launchApp();
    // Page calls here move hundreds of megabytes; a loaded machine may need
    // more than the driver's default 30 s for one.
    await app.cmd('POST', '/timeouts', { script: 300000 });
    await app.waitFor(MOUNTED, { what: 'the page to mount' });
  });

  after(async () => {
    if (app) await app.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('64 MiB documents in each encoding are read and saved byte for byte', async () => {
    for (const d of documents(dir)) {
      // Read, hash the text as the page holds it, and save it back, in one
      // page call (the text itself never crosses the driver).
      const got = await app.executeAsync(
        `const [path, saved, keepBom] = arguments;
         return (async () => {
           const file = await ${SHELL}.invoke('read_text_file', { path });
           const bytes = new TextEncoder().encode(file.content);
           const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
             .map((b) => b.toString(16).padStart(2, '0')).join('');
           const keys = Object.keys(file);
           const fields = { encoding: file.encoding, hadBom: file.hadBom, lineEnding: file.lineEnding, lossy: file.lossy };
           const written = await ${SHELL}.invoke('write_text_file', { path: saved, content: file.content, keepBom });
           return { keys, fields, length: bytes.length, digest, written };
         })();`,
        [d.path, d.saved, d.bom],
      );
      assert.deepEqual(got.keys, ['content', 'encoding', 'lineEnding', 'hadBom', 'lossy'], d.name);
      assert.deepEqual(got.fields, { encoding: d.encoding, hadBom: d.bom, lineEnding: 'LF', lossy: false }, d.name);
      assert.equal(got.length, d.text.length, d.name);
      assert.equal(got.digest, sha256(d.text), d.name);
      assert.equal(got.written, null, d.name);
      // Saved as UTF-8, with the mark when the document had one.
      const expected = d.bom ? Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), d.text]) : d.text;
      const saved = readFileSync(d.saved);
      assert.equal(saved.length, expected.length, d.name);
      assert.ok(saved.equals(expected), d.name);
      rmSync(d.path);
      rmSync(d.saved);
    }
  });

  test('Base64 payloads and drafts take the same path and arrive whole', async () => {
    const binary = randomBytes(24 * MiB);
    const image = join(dir, 'picture.png');
    writeFileSync(image, binary);
    const docPath = join(dir, 'doc.md');
    // A draft that starts with U+FEFF, holds a lone surrogate (kept as U+FFFD,
    // as on the JSON bridge) and is several megabytes long.
    const got = await app.executeAsync(
      `const [image, docPath] = arguments;
       return (async () => {
         const hex = async (text) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)))]
           .map((b) => b.toString(16).padStart(2, '0')).join('');
         const base64 = await ${SHELL}.invoke('read_file_base64', { path: image });
         const asset = await ${SHELL}.invoke('save_bytes_to_assets', { docPath, fileName: 'copy.png', base64 });
         const draft = '\\ufeff草稿 draft\\n'.repeat(400000) + 'end \\ud800 here';
         await ${SHELL}.invoke('db_recovery_save', { docKey: 'big', path: null, title: '草稿', content: draft, updatedAt: 5 });
         await ${SHELL}.invoke('db_recovery_save', { docKey: 'small', path: docPath, title: 't', content: 'x', updatedAt: 6 });
         const drafts = await ${SHELL}.invoke('db_recovery_list');
         const big = drafts.find((d) => d.docKey === 'big');
         return {
           base64Length: base64.length,
           base64Digest: await hex(base64),
           asset,
           draftKeys: drafts.map((d) => Object.keys(d)),
           bigIntact: big.content === draft.replace('\\ud800', '\\ufffd'),
           bigLength: big.content.length,
           small: drafts.find((d) => d.docKey === 'small'),
         };
       })();`,
      [image, docPath],
    );
    const base64 = binary.toString('base64');
    assert.equal(got.base64Length, base64.length);
    assert.equal(got.base64Digest, sha256(Buffer.from(base64, 'ascii')));
    assert.equal(typeof got.asset, 'string');
    const assetsDir = join(dir, readdirSync(dir).find((n) => n.includes('assets')) || 'assets');
    const copies = readdirSync(assetsDir);
    assert.equal(copies.length, 1, copies.join(','));
    assert.ok(readFileSync(join(assetsDir, copies[0])).equals(binary));
    for (const keys of got.draftKeys) assert.deepEqual(keys, ['docKey', 'path', 'title', 'content', 'updatedAt']);
    assert.equal(got.bigIntact, true);
    assert.equal(got.bigLength, '\ufeff草稿 draft\n'.length * 400000 + 'end \ufffd here'.length);
    assert.deepEqual(got.small, { docKey: 'small', path: docPath, title: 't', content: 'x', updatedAt: 6 });
  });

  test('texts cut into pieces on the way come out exactly as one piece', async () => {
    // Each text as a list of [string, count]: built alike here and in the
    // page. The lane encodes 2^20 units at a time and decodes 4 MiB at a time;
    // these put pairs, lone surrogates and multi-byte characters on both edges.
    const UNITS = 1 << 20;
    const cases = {
      'pair across a piece': [['a', UNITS - 1], ['😀', 1], ['b', 10]],
      'lone high at a piece end': [['a', UNITS - 1], ['\ud800', 1], ['x', 10]],
      'lone low after a piece': [['a', UNITS], ['\udc00', 1], ['y', 5000]],
      'lone high at the very end': [['z', 5000], ['\ud83d', 1]],
      'character across 4 MiB': [['a', 4 * MiB - 1], ['中', 1], ['c', 3]],
      'emoji across 4 MiB': [['a', 4 * MiB - 2], ['😀', 1], ['文', 2 * MiB]],
    };
    const build = (recipe) => recipe.map(([text, count]) => text.repeat(count)).join('');
    const paths = Object.fromEntries(Object.keys(cases).map((name, i) => [name, join(dir, `pieces-${i}.md`)]));
    const got = await app.executeAsync(
      `const [cases, paths] = arguments;
       return (async () => {
         const out = {};
         for (const [name, recipe] of Object.entries(cases)) {
           const text = recipe.map(([t, n]) => t.repeat(n)).join('');
           await ${SHELL}.invoke('write_text_file', { path: paths[name], content: text, keepBom: false });
           const back = await ${SHELL}.invoke('read_text_file', { path: paths[name] });
           out[name] = { same: back.content === text.toWellFormed(), length: back.content.length };
         }
         return out;
       })();`,
      [cases, paths],
    );
    for (const [name, recipe] of Object.entries(cases)) {
      const text = build(recipe);
      // Saved as the page's encoder would write it: a lone surrogate as U+FFFD.
      assert.ok(readFileSync(paths[name]).equals(Buffer.from(text, 'utf8')), name);
      assert.deepEqual(got[name], { same: true, length: text.length }, name);
      rmSync(paths[name]);
    }
  });

  test('a call in flight keeps what the page handed over, however much is collected meanwhile', async () => {
    const path = join(dir, 'in-flight.md');
    const text = '保存 in flight 😀\n'.repeat(1 << 20);
    writeFileSync(path, text);
    const got = await app.executeAsync(
      `const [path] = arguments;
       return (async () => {
         // The call's callbacks and text functions are reachable only from
         // the lane while the page makes garbage and the host works.
         const reading = ${SHELL}.invoke('read_text_file', { path });
         const saving = ${SHELL}.invoke('write_text_file', { path: path + '.copy', content: 'x'.repeat(5000) + '中'.repeat(3 << 20), keepBom: false });
         let kept = 0;
         for (let round = 0; round < 40; round++) {
           const garbage = [];
           for (let i = 0; i < 20000; i++) garbage.push({ i, s: 'g' + i, a: new Uint8Array(64) });
           kept += garbage.length;
           await new Promise((r) => setTimeout(r, 0));
         }
         const file = await reading;
         await saving;
         return { made: kept, length: file.content.length, same: file.content === '保存 in flight 😀\\n'.repeat(1 << 20) };
       })();`,
      [path],
    );
    assert.deepEqual(got, { made: 800000, length: text.length, same: true });
    assert.ok(readFileSync(path + '.copy').equals(Buffer.from('x'.repeat(5000) + '中'.repeat(3 << 20), 'utf8')));
  });

  test('calls posted one after another are carried out in that order, whatever their size', async () => {
    const path = join(dir, 'ordered.md');
    const got = await app.executeAsync(
      `const [path] = arguments;
       return (async () => {
         // Not awaited in between: the large save's body is still being read
         // when the small one arrives.
         const big = 'a'.repeat(32 * 1024 * 1024);
         const saves = [
           ${SHELL}.invoke('write_text_file', { path, content: big, keepBom: false }),
           ${SHELL}.invoke('write_text_file', { path, content: 'small', keepBom: false }),
         ];
         const drafts = [
           ${SHELL}.invoke('db_recovery_save', { docKey: 'ordered', path, title: 't', content: big, updatedAt: 1 }),
           ${SHELL}.invoke('db_recovery_save', { docKey: 'ordered', path, title: 't', content: 'small', updatedAt: 2 }),
         ];
         await Promise.all([...saves, ...drafts]);
         const list = await ${SHELL}.invoke('db_recovery_list');
         return list.filter((d) => d.docKey === 'ordered').map((d) => [d.content, d.updatedAt]);
       })();`,
      [path],
    );
    assert.equal(readFileSync(path, 'utf8'), 'small');
    assert.deepEqual(got, [['small', 2]]);
  });

  test('only our own page with its window token may post to the transport', async () => {
    const target = (name) => join(dir, name);
    // A well-formed call that would save a file, as the page global builds it.
    const callBody = (path) => `${JSON.stringify({ name: 'write_text_file', moved: [] })}\n${JSON.stringify({ path, content: 'x', keepBom: false })}\n`;
    const fromPage = await app.executeAsync(
      `const [bodies] = arguments;
       return (async () => {
         const post = (body, headers, method = 'POST') =>
           fetch('vantorel://app/__bridge', { method, headers, body: method === 'POST' ? body : undefined })
             .then(async (r) => [r.status, await r.text()], (e) => ['failed', String(e)]);
         return [
           await post(bodies[0], {}),
           await post(bodies[1], { 'X-Vantorel-Token': '0'.repeat(64) }),
           await post(bodies[2], { 'X-Vantorel-Token': '' }),
           await post(bodies[3], {}, 'GET'),
         ];
       })();`,
      [[callBody(target('no-token.md')), callBody(target('wrong-token.md')), callBody(target('empty-token.md')), '']],
    );
    const refused = "bridge message refused: not from this window's page";
    assert.deepEqual(fromPage.slice(0, 3), [
      [403, refused],
      [403, refused],
      [403, refused],
    ]);
    assert.equal(fromPage[3][0], 403);

    // Frames of other origins: a sandboxed frame of our own page (an opaque
    // origin, "null") and a data: page. Each posts the same call, with a
    // token header, from its own script.
    await app.executeScript(`
      const sandboxed = document.createElement('iframe');
      sandboxed.id = 'sandboxed';
      sandboxed.setAttribute('sandbox', 'allow-scripts');
      sandboxed.srcdoc = '<p id="p">sandboxed</p>';
      const other = document.createElement('iframe');
      other.id = 'other';
      other.src = 'data:text/html,<p id="p">other origin</p>';
      document.body.append(sandboxed, other);`);
    const frameResults = {};
    for (const id of ['sandboxed', 'other']) {
      const frame = await app.find('#' + id);
      await app.cmd('POST', '/frame', { id: { [ELEMENT]: frame } });
      await app.waitFor("document.getElementById('p') !== null", { what: `the ${id} frame` });
      frameResults[id] = await app.executeAsync(
        `const [body] = arguments;
         return Promise.all([
           { 'X-Vantorel-Token': '0'.repeat(64) },
           {},
         ].map((headers) => fetch('vantorel://app/__bridge', { method: 'POST', headers, body })
           .then(async (r) => [r.status, await r.text()], (e) => ['failed', e.name])));`,
        [callBody(target(`from-${id}.md`))],
      );
      await app.cmd('POST', '/frame/parent', {});
    }
    await app.executeScript("for (const id of ['sandboxed', 'other']) document.getElementById(id).remove();");
    for (const [id, results] of Object.entries(frameResults)) {
      for (const [status, text] of results) {
        // Refused before any command ran: the browser's CORS failure, or our refusal.
        assert.ok(status === 'failed' || status === 403, `${id}: ${status} ${text}`);
        assert.doesNotMatch(String(text), /"ok":true/, id);
      }
    }
    for (const name of ['no-token.md', 'wrong-token.md', 'empty-token.md', 'from-sandboxed.md', 'from-other.md']) {
      assert.equal(existsSync(target(name)), false, name);
    }
    // The page global itself still works.
    assert.equal(await app.executeAsync(`return ${SHELL}.invoke('write_text_file', { path: arguments[0], content: 'ok', keepBom: false })`, [target('own.md')]), null);
    assert.equal(readFileSync(target('own.md'), 'utf8'), 'ok');
  });
  test('the page-process lane: only in our top-level page, and the host keeps the same rules', async () => {
    const target = (name) => join(dir, name);
    const callBody = (path) => `${JSON.stringify({ name: 'write_text_file', moved: [] })}\n${JSON.stringify({ path, content: 'x', keepBom: false })}\n`;
    // Called directly with a token that is not the window's, or with a body
    // the host cannot take apart: each reply is a refusal, and nothing is written.
    const got = await app.executeAsync(
      `const [bodies] = arguments;
       return (async () => {
         const lane = window.__vantorelBodyCall;
         if (typeof lane !== 'function') return { lane: typeof lane };
         const call = (token, text) => new Promise((resolve) => lane(token, new TextEncoder().encode(text), (r) =>
           resolve(typeof r === 'string' ? ['failed', r] : [r.constructor.name, new TextDecoder().decode(r)])));
         const replaced = (() => { try { window.__vantorelBodyCall = () => 0; } catch (e) { /* strict */ } return window.__vantorelBodyCall === lane; })();
         return {
           lane: typeof lane,
           kept: replaced,
           results: [
             await call('0'.repeat(64), bodies[0]),
             await call('', bodies[1]),
             await call(42, bodies[2]),
           ],
         };
       })();`,
      [[callBody(target('lane-wrong-token.md')), callBody(target('lane-empty-token.md')), callBody(target('lane-number.md'))]],
    );
    assert.equal(got.lane, 'function');
    assert.equal(got.kept, true);
    const refused = "bridge message refused: not from this window's page";
    assert.deepEqual(got.results[0], ['Uint8Array', `${JSON.stringify({ ok: false, error: refused, moved: [] })}\n`]);
    assert.deepEqual(got.results[1], ['Uint8Array', `${JSON.stringify({ ok: false, error: refused, moved: [] })}\n`]);
    assert.deepEqual(got.results[2], ['failed', 'bridge failure: a malformed call']);
    for (const name of ['lane-wrong-token.md', 'lane-empty-token.md', 'lane-number.md']) assert.equal(existsSync(target(name)), false, name);
    for (const name of ['lane-wrong-token.md', 'lane-empty-token.md', 'lane-number.md']) assert.equal(existsSync(target(name)), false, name);

    // Texts given apart need the page's text functions, and functions that
    // keep to their part; each misuse is reported, and nothing is written.
    // A text whose encode fails is already on its way to the host, which
    // then refuses it as cut short.
    const apart = (path) => `${JSON.stringify({ name: 'write_text_file', moved: [['content', null]] })}\n${JSON.stringify({ path, keepBom: false })}\n`;
    const misuse = await app.executeAsync(
      `const [heads] = arguments;
       return (async () => {
         const lane = window.__vantorelBodyCall;
         const call = (head, texts, ...rest) => new Promise((resolve) => lane('0'.repeat(64), [new TextEncoder().encode(head), 'text'], (r) =>
           resolve(typeof r === 'string' ? r : JSON.parse(new TextDecoder().decode(r).split('\\n')[0]).ok === false ? 'refused by the host' : 'replied'),
           ...(texts === undefined ? [] : [texts]), ...rest));
         const decode = () => () => '';
         return [
           await call(heads[0], undefined),
           await call(heads[1], { encode: 1, decode }),
           await call(heads[2], { encode: () => () => 'not bytes', decode }),
           await call(heads[3], { encode: () => { throw new Error('no'); }, decode }),
         ];
       })();`,
      [[apart(target('apart-0.md')), apart(target('apart-1.md')), apart(target('apart-2.md')), apart(target('apart-3.md'))]],
    );
    assert.deepEqual(misuse, [
      'bridge failure: a malformed call',
      'bridge failure: a malformed call',
      'refused by the host',
      'refused by the host',
    ]);
    for (let i = 0; i < 4; i++) assert.equal(existsSync(target(`apart-${i}.md`)), false, String(i));

    // The page global's own calls with a body the host refuses keep the bridge's messages.
    const malformed = await app.executeAsync(
      `return window.__VANTOREL_SHELL__.invoke('write_text_file', { path: 7, content: 'x'.repeat(5000), keepBom: false }).then(() => 'saved', (e) => String(e));`,
    );
    assert.match(malformed, /^invalid args `path` for command `write_text_file`/);

    // Subframes do not get the lane, whether of our own origin or another.
    await app.executeScript(`
      const own = document.createElement('iframe');
      own.id = 'lane-own';
      own.src = 'vantorel://app/lane-frame.html';
      const other = document.createElement('iframe');
      other.id = 'lane-other';
      other.src = 'data:text/html,<p id="p">other origin</p>';
      document.body.append(own, other);`);
    try {
      const seen = {};
      for (const id of ['lane-own', 'lane-other']) {
        const frame = await app.find('#' + id);
        await app.cmd('POST', '/frame', { id: { [ELEMENT]: frame } });
        await app.waitFor("document.readyState === 'complete'", { what: `the ${id} frame` });
        seen[id] = await app.executeScript('return [location.href, typeof window.__vantorelBodyCall]');
        await app.cmd('POST', '/frame/parent', {});
      }
      assert.deepEqual(seen, {
        'lane-own': ['vantorel://app/lane-frame.html', 'undefined'],
        'lane-other': ['data:text/html,<p id="p">other origin</p>', 'undefined'],
      });
    } finally {
      await app.executeScript("for (const id of ['lane-own', 'lane-other']) document.getElementById(id).remove();");
    }
  });
});

describe('a save through the page killed half-way', () => {
  test('leaves the old or the new file whole', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'vantorel-killed-'));
    const path = join(dir, 'doc.md');
    const versions = [Buffer.alloc(16 * MiB, 'a'), Buffer.from('中'.repeat(16 * MiB / 4), 'utf8')];
    writeFileSync(path, versions[0]);
    try {
      for (let round = 0; round < 3; round++) {
        const app = await launchApp();
        try {
          await app.cmd('POST', '/timeouts', { script: 300000 });
          await app.waitFor(MOUNTED, { what: 'the page to mount' });
          // The page saves the two versions in turn, without end, counting
          // the saves it began.
          await app.executeScript(
            `const [path] = arguments;
             window.__began = 0;
             const texts = ['a'.repeat(16 * 1024 * 1024), '中'.repeat(16 * 1024 * 1024 / 4)];
             (async () => {
               for (let i = 0; ; i++) {
                 window.__began = i + 1;
                 await ${SHELL}.invoke('write_text_file', { path, content: texts[i % 2], keepBom: false });
               }
             })();`,
            [path],
          );
          // At least one save done and the next under way, then a while into it.
          await app.waitFor(`window.__began >= ${2 + (round % 2)}`, { what: 'saves to begin', timeoutMs: 60000 });
          await delay(round * 60);
        } finally {
          for (const pid of app.appPids) {
            try {
              process.kill(pid, 'SIGKILL');
            } catch {
              // already gone
            }
          }
          await app.close().catch(() => {});
        }
        const now = readFileSync(path);
        assert.ok(now.equals(versions[0]) || now.equals(versions[1]), `round ${round}: ${now.length} bytes`);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
