// What the window's first script pulls in before it can draw anything: the
// modules reached from main.tsx through static imports. The editor kits, the
// highlighters, the diagram and formula libraries and the export's HTML
// parser load later, with the first editor, export or import that needs them;
// one static import of them from the shell would put them all back in front
// of the first paint.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(dirname(new URL(import.meta.url).pathname), '..');

// `import … from 'x'`, `import 'x'` and `export … from 'x'`, not type-only
// ones and not `import('x')`.
const STATIC_IMPORT = /^\s*(?:import|export)\s+(?!type\s)(?:[^'";]*?\sfrom\s+)?['"]([^'"]+)['"]/gm;

function staticImports(source: string): string[] {
  return [...source.matchAll(STATIC_IMPORT)].map((m) => m[1]);
}

function resolveLocal(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')];
  return candidates.find((c) => existsSync(c) && statSync(c).isFile()) ?? null;
}

/** The packages and our own files reached from `entry` through static imports. */
function eagerClosure(entry: string): { files: Set<string>; packages: Set<string> } {
  const files = new Set<string>();
  const packages = new Set<string>();
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.pop()!;
    if (files.has(file)) continue;
    files.add(file);
    if (file.endsWith('.css')) continue;
    for (const spec of staticImports(readFileSync(file, 'utf8'))) {
      if (spec.startsWith('.')) {
        const target = resolveLocal(file, spec);
        if (!target) throw new Error(`${file}: cannot resolve ${spec}`);
        queue.push(target);
      } else {
        packages.add(spec);
      }
    }
  }
  return { files, packages };
}

describe('the modules the window loads before its first paint', () => {
  it('finds static imports and leaves out type-only and dynamic ones', () => {
    const source = [
      "import a from 'a';",
      "import { b,\n  c } from 'bc';",
      "import 'side-effect.css';",
      "export { d } from './d';",
      "import type { E } from 'e';",
      "export type { F } from 'f';",
      "const g = () => import('g');",
    ].join('\n');
    expect(staticImports(source)).toEqual(['a', 'bc', 'side-effect.css', './d']);
  });

  const { files, packages } = eagerClosure(join(SRC, 'main.tsx'));
  const own = [...files].map((f) => f.slice(SRC.length + 1));

  it('reach the shell and its controller', () => {
    expect(own).toContain('shell/App.tsx');
    expect([...packages]).toContain('react-dom/client');
  });

  it.each([
    ['the WYSIWYG editor kit', /^@milkdown\//],
    ['ProseMirror', /^prosemirror-/],
    ['the source editor', /^@codemirror\//],
    ['the code highlighter', /^shiki/],
    ['diagrams', /^mermaid/],
    ['formulas and their styles', /^katex|^rehype-katex|^remark-math/],
    ["the export's HTML parser and cleaner", /^rehype-|^hast-util-|^parse5/],
    ['Markdown parsing', /^unified$|^remark-|^micromark/],
    ['Word import', /^mammoth|^turndown/],
  ])('leave out %s', (_what, name) => {
    expect([...packages].filter((p) => name.test(p))).toEqual([]);
  });

  it('leave out the export renderer and the editor modules', () => {
    expect(own.filter((f) => /^export\/(render|sanitize|highlight|diagrams)\.ts$|^editor\/editorModules\.ts$/.test(f))).toEqual(
      [],
    );
  });
});
