// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';

const created = vi.hoisted(() => ({ count: 0 }));
vi.mock('shiki/core', async (importOriginal) => {
  const real = await importOriginal<typeof import('shiki/core')>();
  return {
    ...real,
    createHighlighterCore: (...args: Parameters<typeof real.createHighlighterCore>) => {
      created.count += 1;
      return real.createHighlighterCore(...args);
    },
  };
});

const { renderHtmlDocument } = await import('./render');
const { getHighlighter, highlightCode, loadLanguages, MAX_COLOURED_LINE } = await import('./highlight');

const options = { title: 't', themeId: 'default', imageMode: 'relative' as const };
const fence = (lang: string, code: string) => '```' + lang + '\n' + code + '\n```\n';

describe('the export highlighter', () => {
  // Kept first: the highlighter is made once per page.
  it('is not made for a document without code, or with code only in languages it has no grammar for', async () => {
    for (const doc of ['# 标题\n\n正文 `inline` 段落\n', fence('no-such-language', 'x = 1'), fence('', 'plain')]) {
      const page = await renderHtmlDocument(doc, options);
      expect(page).not.toContain('class="shiki');
    }
    expect(created.count).toBe(0);
  });

  it('loads only the grammars the document names, under any of their names', async () => {
    const page = await renderHtmlDocument(fence('py', 'def f(x):\n    return x') + fence('yml', 'a: 1'), options);
    expect(page.match(/<pre class="shiki github-light"/g)).toHaveLength(2);
    expect(created.count).toBe(1);
    const loaded = (await getHighlighter()).getLoadedLanguages();
    expect(loaded).toEqual(expect.arrayContaining(['python', 'py', 'yaml', 'yml']));
    for (const other of ['rust', 'sql', 'javascript', 'cpp']) expect(loaded).not.toContain(other);
  });

  it.each([
    ['js', 'const a = 1;'],
    ['sh', 'echo hi'],
    ['zsh', 'echo hi'],
    ['c++', 'int main() {}'],
    ['cs', 'class A {}'],
    ['properties', 'a=1'],
    ['md', '# x'],
  ])('colours a block named %s, loading its grammar on first need', async (lang, code) => {
    const page = await renderHtmlDocument(fence(lang, code), options);
    expect(page).toContain('<pre class="shiki github-light"');
    // Still the one highlighter of the page.
    expect(created.count).toBe(1);
  });

  it('colours the same however long each line takes', async () => {
    const h = await getHighlighter();
    await loadLanguages(h, ['javascript']);
    const code = 'const answer = 42; // coloured\nlet s = "text" + answer;';
    const normal = highlightCode(h, code, 'javascript');
    // every look at the clock finds another 11 s gone: a machine so busy
    // that each step of a line takes longer than any fixed limit
    let now = Date.now();
    const clock = vi.spyOn(Date, 'now').mockImplementation(() => (now += 11_000));
    try {
      expect(highlightCode(h, code, 'javascript')).toBe(normal);
    } finally {
      clock.mockRestore();
    }
    expect(new Set(normal!.match(/color:#[0-9A-F]{6}/g)).size).toBeGreaterThanOrEqual(4);
  });

  it('writes a line past the length limit uncoloured and colours the lines around it', async () => {
    const h = await getHighlighter();
    await loadLanguages(h, ['javascript']);
    const long = 'x'.repeat(MAX_COLOURED_LINE) + ' = 1;';
    const html = highlightCode(h, `const a = 1;\n${long}\nconst b = 2;`, 'javascript')!;
    expect(html.match(/<span class="line">/g)).toHaveLength(3);
    expect(html).toContain(`>${long}</span>`);
    expect(html.match(/>const<\/span>/g)).toHaveLength(2);
  });
});
