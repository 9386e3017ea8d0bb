// The top-level folders of the interface form layers: a folder may import a
// lower one, never one that imports it back. The pairs that still do are
// listed here, each with why it is left; a new pair fails, and a pair that
// went away must leave the list, so the list only shrinks.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const pathOf = (rel: string) => decodeURIComponent(new URL(rel, import.meta.url).pathname);
const TOOL = pathOf('../../../tools/folder_cycles.mjs');
const SRC = pathOf('..');

// No pair of folders imports each other.
const LEFT: string[] = [];

describe('folder layering', () => {
  it('no pair of folders imports each other beyond the listed ones', async () => {
    const { folderCycles } = (await import(/* @vite-ignore */ TOOL)) as { folderCycles(root: string): string[] };
    expect(folderCycles(SRC)).toEqual(LEFT);
  });

  it('the check sees an import in each direction, static, dynamic and worker ones', async () => {
    const { folderCycles } = (await import(/* @vite-ignore */ TOOL)) as { folderCycles(root: string): string[] };
    const root = mkdtempSync(join(tmpdir(), 'folders-'));
    try {
      const files: Record<string, string> = {
        'a/x.ts': "import { y } from '../b/y';\n",
        'b/y.ts': "export const y = () => import('../a/x');\n",
        'c/z.ts': "new Worker(new URL('../d/w.ts', import.meta.url));\n",
        'd/w.ts': "export { z } from '../c/z';\n",
        'e/only.test.ts': "import '../f/f';\n",
        'f/f.ts': "import '../e/e';\nimport { e } from '../e/e';\n",
        'e/e.ts': 'export const e = 1;\n',
      };
      for (const [path, text] of Object.entries(files)) {
        mkdirSync(join(root, path.split('/')[0]), { recursive: true });
        writeFileSync(join(root, path), text);
      }
      // e <-> f is not a pair: only a test in e imports f.
      expect(folderCycles(root)).toEqual(['a <-> b', 'c <-> d']);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});
