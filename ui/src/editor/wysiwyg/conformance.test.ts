// @vitest-environment jsdom
// Every example of the CommonMark specification is loaded into the editor and
// written back; both texts are rendered by the CommonMark reference renderer.
// A report, not a gate on sameness: examples may render differently where the
// dialect writes its own forms, but none may crash the editor or lose text.
import { describe, expect, it } from 'vitest';
import { HtmlRenderer, Parser } from 'commonmark';
import spec from 'commonmark-spec';
import { createEditor, getMarkdown } from './editor';

const parser = new Parser();
const renderer = new HtmlRenderer();
const render = (md: string) => renderer.render(parser.parse(md));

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

describe('CommonMark examples', () => {
  it('load and write back without a crash or lost text', { timeout: 240_000 }, async () => {
    const tests = (spec as { tests: { markdown: string; section: string; number: number }[] }).tests;
    let same = 0;
    const crashed: string[] = [];
    const lostText: string[] = [];
    const differing = new Map<string, number>();
    for (const t of tests) {
      const md = t.markdown.replace(/→/g, '\t');
      const root = document.createElement('div');
      document.body.append(root);
      let written: string;
      const editor = createEditor(root, md);
      try {
        await editor.create();
        written = getMarkdown(editor);
      } catch (e) {
        crashed.push(`${t.number} (${t.section}): ${String(e)}`);
        continue;
      } finally {
        await editor.destroy().catch(() => {});
        root.remove();
      }
      const a = render(md);
      const b = render(written);
      if (a === b) same++;
      else differing.set(t.section, (differing.get(t.section) ?? 0) + 1);
      const missing = lost(words(a), words(b));
      if (missing.length) lostText.push(`${t.number} (${t.section}): ${missing.slice(0, 5).join(' ')}`);
    }
    const lines = [...differing].sort((x, y) => y[1] - x[1]).map(([s, n]) => `  ${s}: ${n}`);
    console.log(
      [
        `CommonMark conformance: ${same} of ${tests.length} examples render the same after a round trip through the editor`,
        'Examples that render differently, by section:',
        ...lines,
        `Examples with lost text: ${lostText.length}`,
        ...lostText.map((l) => `  ${l}`),
      ].join('\n'),
    );
    expect(crashed).toEqual([]);
    expect(lostText).toEqual([]);
  });
});
