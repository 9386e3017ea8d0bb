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
const { getHighlighter } = await import('./highlight');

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
});
