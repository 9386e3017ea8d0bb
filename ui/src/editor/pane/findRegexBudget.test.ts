// The budget's worker keeps the text it was sent: a long document crosses to
// the worker once for any number of patterns, and again only when the text
// changed or the worker is a new one.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FindOptions } from './findEngine';
import type { RegexReply, RegexRequest } from './findRegex.worker';
import { RegexBudget, type RegexWorker } from './findRegexBudget';
import { compileFind, isRegexSettled, regexSpans, runRegex } from './findText';

const regex: FindOptions = { caseSensitive: false, wholeWord: false, regex: true };

// Answers as the real worker does; `hang` leaves a request unanswered (a
// pattern that never ends), `forget` drops the text it holds.
class FakeWorker implements RegexWorker {
  posted: RegexRequest[] = [];
  held: { key: number; text: string } | null = null;
  hang = false;
  terminated = false;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  constructor() {
    queueMicrotask(() => this.onmessage?.({ data: { ready: true } }));
  }
  postMessage(m: RegexRequest) {
    this.posted.push(m);
    if (m.text !== null) this.held = { key: m.textKey, text: m.text };
    if (this.hang) return;
    let reply: RegexReply;
    if (!this.held || this.held.key !== m.textKey) reply = { id: m.id, ok: false, missing: true };
    else reply = { id: m.id, ok: true, spans: runRegex(this.held.text, compileFind(m.query, m.opts)) };
    queueMicrotask(() => this.onmessage?.({ data: reply }));
  }
  forget() {
    this.held = null;
  }
  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  vi.useRealTimers();
});

function budget() {
  const workers: FakeWorker[] = [];
  const b = new RegexBudget(() => {
    workers.push(new FakeWorker());
    return workers[workers.length - 1];
  }, 1000);
  // What crossed to each worker: the text, or null when the worker held it.
  const sent = () => workers.map((w) => w.posted.map((r) => (r.text === null ? null : r.text.slice(0, 8))));
  return { b, workers, sent };
}

describe('the text held by the regular-expression worker', () => {
  it('crosses once for many patterns, again when it changed or a new worker runs', async () => {
    const { b, workers, sent } = budget();
    const doc = 'alpha 12 beta 345 '.repeat(200);
    const edited = 'ALPHA 12 beta 345 '.repeat(200);
    const steps: [string, string, 'settled' | 'slow'][] = [
      [doc, '\\d+', 'settled'],
      [doc, '[a-z]+', 'settled'],
      [doc, 'be(ta)', 'settled'],
      [edited, 'alpha', 'settled'],
      [edited, '\\d{3}', 'settled'],
    ];
    for (const [text, query, want] of steps) {
      expect(await b.check(text, query, regex), query).toBe(want);
      // The spans settled are the page's own, for the text the editor searches.
      expect(isRegexSettled(text, query, regex), query).toBe(true);
      expect(regexSpans(text, query, regex)).toEqual(runRegex(text, compileFind(query, regex)));
    }
    expect(sent()).toEqual([['alpha 12', null, null, 'ALPHA 12', null]]);

    // A pattern over budget ends its worker; the next one is sent the text again.
    vi.useFakeTimers();
    workers[0].hang = true;
    const slow = b.check(edited, '(a+)+$', regex)!;
    await vi.advanceTimersByTimeAsync(1000);
    expect(await slow).toBe('slow');
    expect(workers[0].terminated).toBe(true);
    vi.useRealTimers();
    expect(await b.check(edited, 'beta', regex)).toBe('settled');
    expect(sent()[1]).toEqual(['ALPHA 12']);

    // A newer search cancels a waiting one, and the worker that replaces it gets the text.
    workers[1].hang = true;
    const waiting = b.check(edited, 'x+', regex)!;
    const newer = b.check(edited, 'y+', regex)!;
    expect(await waiting).toBe('cancelled');
    expect(await newer).toBe('settled');
    expect(sent().slice(1)).toEqual([
      ['ALPHA 12', null],
      ['ALPHA 12'],
    ]);
  });

  it('sends the text again when the worker answers that it lost it', async () => {
    const { b, workers, sent } = budget();
    const text = 'one two three';
    expect(await b.check(text, 'o+', regex)).toBe('settled');
    workers[0].forget();
    expect(await b.check(text, 't\\w+', regex)).toBe('settled');
    expect(regexSpans(text, 't\\w+', regex)).toEqual([
      [4, 7],
      [8, 13],
    ]);
    expect(sent()).toEqual([['one two ', null, 'one two ']]);
  });

  it('lets go of the text when released: the spans go, the worker ends, the next pattern sends the text again', async () => {
    const { b, workers, sent } = budget();
    const text = 'a closed tab\'s whole text 42 '.repeat(50);
    expect(await b.check(text, '\\d+', regex)).toBe('settled');
    expect(isRegexSettled(text, '\\d+', regex)).toBe(true);
    expect(workers[0].held?.text).toBe(text);

    b.release();
    expect(isRegexSettled(text, '\\d+', regex)).toBe(false);
    expect(workers[0].terminated).toBe(true);
    // Released with nothing held: no worker is started or ended for it.
    b.release();
    expect(workers).toHaveLength(1);

    expect(await b.check(text, '\\d+', regex)).toBe('settled');
    expect(sent()).toEqual([['a closed'], ['a closed']]);
  });

  it('cancels a search still waiting when released', async () => {
    const { b, workers } = budget();
    const waiting = b.check('abc', 'b+', regex)!;
    b.release();
    expect(await waiting).toBe('cancelled');
    expect(workers[0].terminated).toBe(true);
  });
});
