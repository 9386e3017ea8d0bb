// @vitest-environment jsdom
// Every example of the CommonMark specification is loaded into the editor and
// written back; both texts are rendered by the CommonMark reference renderer,
// which shares no code with the editor. An example must render the same after
// the round trip unless it is one of the intended differences below, and the
// written text must be written again unchanged on a second round trip. None
// may crash the editor or lose text.
import { describe, expect, it } from 'vitest';
import spec from 'commonmark-spec';
import { createEditor } from './editorSetup';
import { getMarkdown } from './markdownIO';
import { renderReference as render, withoutRepeatedMarks } from './referenceRender';
import { HEAVY_TEST_BUDGET_MS } from '../../testing/timeBudgets';

// The words of the rendered text: letters and digits runs, tags left out,
// the five basic entities read back.
function words(html: string): string[] {
  const text = html
    .replace(/<[^>]*>/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&');
  return text.match(/[\p{L}\p{N}]+/gu) ?? [];
}

// Differences the dialect means to make, by example number, each with why.
const INTENDED: Record<number, string> = {
  // A document holding only a link reference definition has no content: the
  // definition is written inline where it is used, and an empty document is
  // written as the empty-line placeholder.
  207: 'empty document written as "<br />"',
  // An `img` tag with a source is read as an image and, having no width,
  // written as image syntax; the renderer then adds an empty alt text.
  475: 'img tag written as image syntax',
  // Emphasis over the whole text of a link is written around the link, as
  // "*[a](u)*": the same marks over the same text, the HTML nests the other way.
  433: 'emphasis around a link rather than inside it',
  // The reader takes GFM: bare URLs and e-mail addresses are links, written
  // between "<" and ">" (also where CommonMark reads the angle brackets as text).
  602: 'GFM autolink literal',
  606: 'GFM autolink literal',
  608: 'GFM autolink literal',
  611: 'GFM autolink literal',
  612: 'GFM autolink literal',
};

function lost(before: string[], after: string[]): string[] {
  const have = new Map<string, number>();
  for (const w of after) have.set(w, (have.get(w) ?? 0) + 1);
  const missing: string[] = [];
  for (const w of before) {
    const n = have.get(w) ?? 0;
    if (n === 0) missing.push(w);
    else have.set(w, n - 1);
  }
  return missing;
}

async function roundTrip(md: string): Promise<string> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = createEditor(root, md);
  try {
    await editor.create();
    return getMarkdown(editor);
  } finally {
    await editor.destroy().catch(() => {});
    root.remove();
  }
}

describe('CommonMark examples', () => {
  it('inner repeated marks are left out of the compared HTML', () => {
    expect(withoutRepeatedMarks('<p><em>(<em>foo</em>)</em> <strong>a<em>b</em></strong></p>')).toBe(
      '<p><em>(foo)</em> <strong>a<em>b</em></strong></p>',
    );
    expect(withoutRepeatedMarks('<em><strong><strong>x</strong></strong></em><em>y</em>')).toBe(
      '<em><strong>x</strong></em><em>y</em>',
    );
  });

  it('render the same after a round trip and are written the same on a second one', { timeout: HEAVY_TEST_BUDGET_MS }, async () => {
    const tests = (spec as { tests: { markdown: string; section: string; number: number }[] }).tests;
    let same = 0;
    const crashed: string[] = [];
    const lostText: string[] = [];
    const differing = new Map<string, number>();
    const differentNumbers: number[] = [];
    const unstable: string[] = [];
    let stable = 0;
    for (const t of tests) {
      const md = t.markdown.replace(/→/g, '\t');
      let written: string;
      let again: string;
      try {
        written = await roundTrip(md);
        again = await roundTrip(written);
      } catch (e) {
        crashed.push(`${t.number} (${t.section}): ${String(e)}`);
        continue;
      }
      if (again === written) stable++;
      else unstable.push(`${t.number}: ${JSON.stringify(written)} then ${JSON.stringify(again)}`);
      const a = render(md);
      const b = render(written);
      if (a === b) same++;
      else differing.set(t.section, (differing.get(t.section) ?? 0) + 1);
      // A mark inside the same mark is that mark once in the editor.
      if (withoutRepeatedMarks(a) !== withoutRepeatedMarks(b)) differentNumbers.push(t.number);
      const missing = lost(words(a), words(b));
      if (missing.length) lostText.push(`${t.number} (${t.section}): ${missing.slice(0, 5).join(' ')}`);
    }
    const lines = [...differing].sort((x, y) => y[1] - x[1]).map(([s, n]) => `  ${s}: ${n}`);
    console.log(
      [
        `CommonMark conformance: ${same} of ${tests.length} examples render the same after a round trip through the editor`,
        `${tests.length - differentNumbers.length} of ${tests.length} render the same once a mark repeated inside itself counts once`,
        `${stable} of ${tests.length} are written the same on a second round trip`,
        'Examples that render differently, by section:',
        ...lines,
        `Examples with lost text: ${lostText.length}`,
        ...lostText.map((l) => `  ${l}`),
      ].join('\n'),
    );
    expect(crashed).toEqual([]);
    expect(lostText).toEqual([]);
    expect(unstable).toEqual([]);
    expect(differentNumbers).toEqual(Object.keys(INTENDED).map(Number));
  });
});
