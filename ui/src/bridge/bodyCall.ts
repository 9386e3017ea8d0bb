// The page side of the lane for commands whose payload can be megabytes: the
// call goes to the host with its large strings as UTF-8 bytes after a short
// JSON header, and the reply comes back the same way.
//
// A request body: {"name": command, "moved": [[key, byteLength], ...]}, "\n",
// the other arguments as JSON text, "\n", then the moved strings' bytes one
// after another (a moved key is a top-level argument left out of the JSON).
// A reply body: the reply envelope with every large string replaced by null
// and listed in "moved" as [path, byteLength], "\n", then their bytes.
//
// It goes through the page-process extension's function when the extension
// is loaded (large texts then travel apart, each in a file of its own), and
// otherwise as a POST to our own scheme.

/** Where and how the lane reaches the host; filled in by the host. */
export interface BodyCallConfig {
  /** The address the calls are posted to. */
  url: string;
  /** The header that carries the window's token. */
  tokenHeader: string;
  /** Top-level string arguments of at least this many UTF-16 units leave the JSON. */
  moveAt: number;
  /** The name of the extension's function on the window. */
  fastFunction: string;
}

/** How the extension's function takes and gives large texts a piece at a time. */
export interface TextPieces {
  /** The text's UTF-8, a piece per call (read before the next call), then null. */
  encode(text: string): () => Uint8Array | null;
  /** Takes a text's bytes a piece at a time; the last call gives the text. */
  decode(): (bytes: Uint8Array, last: boolean) => string | undefined;
}

/** The extension's function: calls done with the reply, or with a message when the exchange failed. */
export type FastLane = (
  token: string,
  body: Array<Uint8Array | string>,
  done: (reply: Uint8Array | string, texts?: string[]) => void,
  texts: TextPieces,
) => void;

/** What the lane needs of the window, taken when the lane is made. */
export interface BodyCallWindow {
  fetch: typeof fetch;
}

export type EncodeArgs = (name: string, args: unknown) => string;

type MovedEntry = [Array<string | number>, number];
interface ReplyEnvelope {
  ok?: unknown;
  value?: unknown;
  error?: unknown;
  moved: MovedEntry[];
}

// Large texts are turned into bytes and back a piece at a time: a fresh block
// of tens of megabytes costs far more to fault in than the conversion, and
// the engine decodes one very large buffer many times slower.
const UNITS = 1 << 20;
const PIECE = 4 << 20;

function isPlainObject(a: unknown): a is Record<string, unknown> {
  if (a == null || typeof a !== 'object' || Array.isArray(a)) return false;
  const proto: unknown = Object.getPrototypeOf(a);
  return proto === Object.prototype || proto === null;
}

export function makeTextPieces(): TextPieces {
  const encoder = new TextEncoder();
  let scratch: Uint8Array | null = null;
  return {
    // Each piece is a view of one reused buffer. A piece never ends inside a
    // surrogate pair, so each comes out exactly as from one call.
    encode: (text) => {
      let at = 0;
      return () => {
        if (at >= text.length) return null;
        let end = Math.min(at + UNITS, text.length);
        const last = text.charCodeAt(end - 1);
        if (end < text.length && last >= 0xd800 && last <= 0xdbff) end++;
        scratch ||= new Uint8Array(3 * (UNITS + 1));
        const { written } = encoder.encodeInto(text.slice(at, end), scratch);
        at = end;
        return scratch.subarray(0, written);
      };
    },
    decode: () => {
      // The bytes are the text exactly: a leading U+FEFF is kept, not taken as a mark.
      const pieces = new TextDecoder('utf-8', { ignoreBOM: true });
      let text = '';
      return (bytes, last) => {
        text += pieces.decode(bytes, { stream: !last });
        return last ? text : undefined;
      };
    },
  };
}

/**
 * The call of one large-payload command: (name, args) => Promise of the
 * reply's value, rejected with a message string. fast is the extension's
 * function, or null without the extension.
 */
export function makeBodyCall(
  win: BodyCallWindow,
  token: string,
  config: BodyCallConfig,
  fast: FastLane | null,
  encodeArgs: EncodeArgs,
  reason: (e: unknown) => string,
): (name: string, args: unknown) => Promise<unknown> {
  const send = win.fetch.bind(win);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const texts = makeTextPieces();
  const decodeText = (bytes: Uint8Array): string => {
    if (bytes.length <= PIECE) return decoder.decode(bytes);
    const feed = texts.decode();
    for (let at = 0; ; at += PIECE) {
      const text = feed(bytes.subarray(at, at + PIECE), at + PIECE >= bytes.length);
      if (text !== undefined) return text;
    }
  };

  return async (name, args) => {
    let rest: unknown = args;
    const moved: Array<[string, number | null]> = [];
    const parts: Array<Uint8Array | string> = [];
    if (isPlainObject(args)) {
      const kept: Record<string, unknown> = {};
      for (const key of Object.keys(args)) {
        const v = args[key];
        if (typeof v === 'string' && v.length >= config.moveAt) {
          // The lane takes the text itself; the scheme takes its bytes.
          if (fast) {
            moved.push([key, null]);
            parts.push(v);
          } else {
            const bytes = encoder.encode(v);
            moved.push([key, bytes.length]);
            parts.push(bytes);
          }
        } else {
          kept[key] = v;
        }
      }
      rest = kept;
    }
    const lead = encoder.encode(JSON.stringify({ name, moved }) + '\n' + encodeArgs(name, rest) + '\n');

    let bytes: Uint8Array;
    let apartTexts: string[] | undefined;
    let ok: boolean;
    try {
      if (fast) {
        // The lane takes the pieces as they are.
        [bytes, apartTexts] = await new Promise<[Uint8Array, string[] | undefined]>((resolve, reject) =>
          fast(token, [lead, ...parts], (r, t) => (typeof r === 'string' ? reject(r) : resolve([r, t])), texts),
        );
        ok = true;
      } else {
        // The scheme takes one buffer.
        let body = lead;
        if (parts.length > 0) {
          body = new Uint8Array(parts.reduce((n, p) => n + (p as Uint8Array).length, lead.length));
          body.set(lead);
          let at = lead.length;
          for (const p of parts as Uint8Array[]) {
            body.set(p, at);
            at += p.length;
          }
        }
        const response = await send(config.url, {
          method: 'POST',
          headers: { [config.tokenHeader]: token },
          body,
          cache: 'no-store',
        });
        ok = response.ok;
        bytes = new Uint8Array(await response.arrayBuffer());
      }
    } catch (e) {
      throw reason(e);
    }
    if (!ok) throw decoder.decode(bytes) || 'bridge failure';
    const end = bytes.indexOf(10);
    const env = JSON.parse(decoder.decode(end < 0 ? bytes : bytes.subarray(0, end))) as ReplyEnvelope | null;
    if (!env || env.ok !== true) throw env && typeof env.error === 'string' ? env.error : 'bridge failure';
    // Through the lane the moved texts come apart from the reply, as text.
    const apart = fast ? apartTexts || [] : null;
    if (apart && apart.length !== env.moved.length) throw 'bridge failure';
    let value = env.value;
    let at = end + 1;
    for (let i = 0; i < env.moved.length; i++) {
      const [path, length] = env.moved[i];
      let text: string;
      if (apart) text = apart[i];
      else {
        text = decodeText(bytes.subarray(at, at + length));
        at += length;
      }
      if (path.length === 0) {
        value = text;
        continue;
      }
      let holder = value as Record<string | number, unknown>;
      for (let j = 0; j < path.length - 1; j++) holder = holder[path[j]] as Record<string | number, unknown>;
      holder[path[path.length - 1]] = text;
    }
    return value;
  };
}
