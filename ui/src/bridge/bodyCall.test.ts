// The large-payload lane of the page global: request bodies as the host reads
// them and replies as the host writes them, over our scheme (a recorded
// fetch) and over the page-process extension's function.
import { describe, expect, it } from 'vitest';
import { makeBodyCall, makeTextPieces, type BodyCallConfig, type FastLane } from './bodyCall';
import { encodeArgs, reason } from './pageGlobal';

const CONFIG: BodyCallConfig = {
  url: 'vantorel://app/__bridge',
  tokenHeader: 'X-Vantorel-Token',
  moveAt: 8,
  fastFunction: '__fast',
};
const enc = new TextEncoder();
const dec = new TextDecoder('utf-8', { ignoreBOM: true });

/** A reply body as the host writes it: the envelope, "\n", then the moved strings' bytes. */
function replyBody(env: unknown, moved: string[] = []): Uint8Array<ArrayBuffer> {
  const parts = [enc.encode(JSON.stringify(env) + '\n'), ...moved.map((t) => enc.encode(t))];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function overScheme(respond: (body: Uint8Array) => Response) {
  const sent: { url: string; init: RequestInit }[] = [];
  const win = {
    fetch: (async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return respond(init.body as Uint8Array);
    }) as unknown as typeof fetch,
  };
  return { sent, call: makeBodyCall(win, 'tok-1', CONFIG, null, encodeArgs, reason) };
}

describe('over our scheme', () => {
  it('posts the header, the other arguments and the large texts as bytes, with the token', async () => {
    const big = 'é'.repeat(9) + '😀';
    const { sent, call } = overScheme(() => new Response(replyBody({ ok: true, value: null, moved: [] })));
    await expect(call('write_text_file', { path: '/a.md', content: big, keepBom: false, small: 'short' })).resolves.toBeNull();
    expect(sent).toHaveLength(1);
    const { url, init } = sent[0];
    expect(url).toBe('vantorel://app/__bridge');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'X-Vantorel-Token': 'tok-1' });
    expect(init.cache).toBe('no-store');
    const bigBytes = enc.encode(big).length;
    expect(dec.decode(init.body as Uint8Array)).toBe(
      `{"name":"write_text_file","moved":[["content",${bigBytes}]]}\n` +
        '{"path":"/a.md","keepBom":false,"small":"short"}\n' +
        big,
    );
  });

  it('puts the moved texts of a reply back where the header says, the value itself too', async () => {
    const text = 'x'.repeat(10);
    const cases: Array<[unknown, Array<[Array<string | number>, string]>, unknown]> = [
      [{ content: null, encoding: 'UTF-8' }, [[['content'], text]], { content: text, encoding: 'UTF-8' }],
      [null, [[[], 'ü'.repeat(9)]], 'ü'.repeat(9)],
      [{ list: [{ a: null }, { a: null }] }, [[['list', 0, 'a'], 'first!!!'], [['list', 1, 'a'], 'second!!']], { list: [{ a: 'first!!!' }, { a: 'second!!' }] }],
    ];
    for (const [value, moved, expected] of cases) {
      const body = replyBody(
        { ok: true, value, moved: moved.map(([path, t]) => [path, enc.encode(t).length]) },
        moved.map(([, t]) => t),
      );
      const { call } = overScheme(() => new Response(body));
      await expect(call('read_text_file', { path: '/a.md' })).resolves.toEqual(expected);
    }
  });

  it('rejects with the host message, the refusal text or the encoding refusal', async () => {
    // the response, the rejection
    const cases: Array<[() => Response, string]> = [
      [() => new Response(replyBody({ ok: false, error: 'no such file', moved: [] })), 'no such file'],
      [() => new Response(replyBody({ ok: false, error: 7, moved: [] })), 'bridge failure'],
      [() => new Response('bridge message refused: not from this window\'s page', { status: 403 }), "bridge message refused: not from this window's page"],
      [() => new Response('', { status: 500 }), 'bridge failure'],
      [() => { throw new TypeError('Load failed'); }, 'Load failed'],
    ];
    for (const [respond, message] of cases) {
      const { call } = overScheme(respond);
      await expect(call('read_text_file', { path: '/a.md' })).rejects.toBe(message);
    }
    const { sent, call } = overScheme(() => new Response(''));
    await expect(call('write_text_file', { path: '/a', when: () => 1 })).rejects.toBe(
      'invalid args `when` for command `write_text_file`: a function is not JSON data',
    );
    await expect(call('write_text_file', ['x'])).rejects.toBe('invalid args for write_text_file: expected an object');
    expect(sent).toEqual([]);
  });
});

describe("through the extension's function", () => {
  function overLane(answer: (body: Array<Uint8Array | string>) => [Uint8Array | string, string[]?]) {
    const seen: { token: string; body: Array<Uint8Array | string> }[] = [];
    const fast: FastLane = (token, body, done) => {
      seen.push({ token, body });
      const [reply, texts] = answer(body);
      queueMicrotask(() => done(reply, texts));
    };
    const win = { fetch: (() => Promise.reject(new Error('the scheme is not used'))) as unknown as typeof fetch };
    return { seen, call: makeBodyCall(win, 'tok-1', CONFIG, fast, encodeArgs, reason) };
  }

  it('hands the large texts over as they are, and takes the moved texts apart from the reply', async () => {
    const big = 'y'.repeat(20);
    const { seen, call } = overLane(() => [enc.encode(JSON.stringify({ ok: true, value: { content: null }, moved: [[['content'], null]] }) + '\n'), [big]]);
    await expect(call('write_text_file', { path: '/a', content: big })).resolves.toEqual({ content: big });
    expect(seen[0].token).toBe('tok-1');
    expect(seen[0].body).toHaveLength(2);
    expect(dec.decode(seen[0].body[0] as Uint8Array)).toBe('{"name":"write_text_file","moved":[["content",null]]}\n{"path":"/a"}\n');
    expect(seen[0].body[1]).toBe(big);
  });

  it('rejects a failed exchange with its message, and a reply whose texts do not match its header', async () => {
    await expect(overLane(() => ['the lane broke']).call('read_text_file', {})).rejects.toBe('the lane broke');
    const header = enc.encode(JSON.stringify({ ok: true, value: null, moved: [[[], null]] }) + '\n');
    await expect(overLane(() => [header, []]).call('read_text_file', {})).rejects.toBe('bridge failure');
    await expect(overLane(() => [header]).call('read_text_file', {})).rejects.toBe('bridge failure');
  });
});

describe('texts a piece at a time', () => {
  it('encodes to the same bytes as at once, never splitting a surrogate pair', () => {
    // Pieces are 2^20 UTF-16 units: a pair straddling that line goes whole into the first.
    const text = 'a'.repeat((1 << 20) - 1) + '😀' + 'ß'.repeat(1000);
    const next = makeTextPieces().encode(text);
    const pieces: Uint8Array[] = [];
    for (let p = next(); p !== null; p = next()) pieces.push(p.slice());
    expect(pieces).toHaveLength(2);
    expect(pieces[0].length).toBe((1 << 20) - 1 + 4);
    const joined = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of pieces) {
      joined.set(p, at);
      at += p.length;
    }
    // Compared by hand: a deep equality of a megabyte array takes many seconds.
    const whole = enc.encode(text);
    let differs = joined.length === whole.length ? -1 : Math.min(joined.length, whole.length);
    for (let i = 0; i < joined.length && differs < 0; i++) if (joined[i] !== whole[i]) differs = i;
    expect(differs).toBe(-1);
  });

  it('decodes bytes cut anywhere, keeping a leading U+FEFF', () => {
    const bytes = enc.encode('\ufeffé😀z');
    for (let cut = 0; cut <= bytes.length; cut++) {
      const feed = makeTextPieces().decode();
      expect(feed(bytes.subarray(0, cut), false)).toBeUndefined();
      expect(feed(bytes.subarray(cut), true)).toBe('\ufeffé😀z');
    }
  });
});
