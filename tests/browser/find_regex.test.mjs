// Regular-expression find in a real browser: the pattern runs in a real
// worker; one that backtracks without end is stopped while the page keeps
// running, and an ordinary one gives the page's own results.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { editorPageForSuite } from './editor_support.mjs';

const editorPage = editorPageForSuite();
let page;

before(async () => {
  ({ page } = await editorPage.openPage());
});

const regex = { caseSensitive: false, wholeWord: false, regex: true };

describe('regular expressions within their budget', () => {
  it('stops a runaway pattern while the page runs on, then serves the next one', async () => {
    const result = await page.evaluate(async (opts) => {
      const { regexBudget, isRegexSettled, findMatchesInText } = window.__vt.lib;
      const text = 'a'.repeat(60) + 'b';
      let ticks = 0;
      const timer = setInterval(() => ticks++, 20);
      const verdict = await regexBudget.check(text, '(a+)+$', opts);
      clearInterval(timer);
      const slowSettled = isRegexSettled(text, '(a+)+$', opts);
      // The next pattern gets a fresh worker and its spans are the page's own.
      const doc = 'x1 y22 '.repeat(3000) + '\nend';
      const next = await regexBudget.check(doc, '[a-z](\\d+)', opts);
      const settled = isRegexSettled(doc, '[a-z](\\d+)', opts);
      const found = findMatchesInText(doc, '[a-z](\\d+)', opts).map((m) => [m.from, m.to]);
      const native = [...doc.matchAll(/[a-z](\d+)/gi)].slice(0, 5000).map((m) => [m.index, m.index + m[0].length]);
      // Once settled, the same text asks for no second run; a plain search never does.
      const again = regexBudget.check(doc, '[a-z](\\d+)', opts);
      const plain = regexBudget.check(doc, 'x1', { ...opts, regex: false });
      const invalid = regexBudget.check(doc, '(', opts);
      return { verdict, ticks, slowSettled, next, settled, same: JSON.stringify(found) === JSON.stringify(native), count: found.length, again, plain, invalid };
    }, regex);
    assert.equal(result.verdict, 'slow');
    assert.ok(result.ticks > 0, 'the page ran its timers while the pattern ran');
    assert.equal(result.slowSettled, false);
    assert.equal(result.next, 'settled');
    assert.equal(result.settled, true);
    assert.equal(result.same, true);
    assert.equal(result.count, 5000);
    assert.deepEqual([result.again, result.plain, result.invalid], [null, null, null]);
  });

  it('a newer check cancels one still running', async () => {
    const verdicts = await page.evaluate(async (opts) => {
      const { regexBudget } = window.__vt.lib;
      const stuck = regexBudget.check('a'.repeat(60) + 'b', '(a+)+$', opts);
      const fresh = regexBudget.check('abc abc', 'b', opts);
      return Promise.all([stuck, fresh]);
    }, regex);
    assert.deepEqual(verdicts, ['cancelled', 'settled']);
  });
});
