// The changes the build makes to installed packages: each finds its text in
// the package as installed, and a package that changed fails loudly.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { DEPENDENCY_PATCHES, patchModule, type DependencyPatch } from '../../vite.dependency-patches';

const installed = (module: string) => readFileSync(decodeURIComponent(new URL(`../../${module}`, import.meta.url).pathname), 'utf8');

describe('the changes made to installed packages', () => {
  it.each(DEPENDENCY_PATCHES.map((p) => [p.module, p] as const))('each applies to %s as installed', (_module, patch) => {
    const code = installed(patch.module);
    const out = patchModule(`/somewhere/${patch.module}?v=1`, code, [patch])!;
    expect(out).not.toBeNull();
    expect(out).toContain(patch.replace);
    expect(out.length).toBe(code.length - patch.find.length + patch.replace.length);
  });

  const patch: DependencyPatch = { module: 'node_modules/pkg/index.js', why: 'a test', find: 'slow()', replace: 'fast()' };
  it.each([
    ['once', 'a(); slow(); b();', 'a(); fast(); b();'],
    ['not there', 'a(); b();', /not found/],
    ['twice', 'slow(); slow();', /more than once/],
  ] as const)('a module with the text %s', (_name, code, expected) => {
    const run = () => patchModule('/x/node_modules/pkg/index.js', code, [patch]);
    if (typeof expected === 'string') expect(run()).toBe(expected);
    else expect(run).toThrow(expected);
  });

  it('leave other modules alone', () => {
    expect(patchModule('/x/node_modules/other/index.js', 'slow()', [patch])).toBeNull();
  });

  it('all apply together to the packages as installed', () => {
    for (const module of new Set(DEPENDENCY_PATCHES.map((p) => p.module))) expect(patchModule(module, installed(module))).not.toBeNull();
  });
});
