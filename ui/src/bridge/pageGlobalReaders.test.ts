// The page global is read in one place: platform.ts (and defined in
// pageGlobal.ts). Every other module of the interface goes through platform.ts,
// so no second reading of the host's contract can drift from the first.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob<string>(['/src/**/*.ts', '/src/**/*.tsx', '!/src/**/*.test.ts', '!/src/**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

describe('the page global', () => {
  it('is named by no module but platform.ts and its own definition', () => {
    const files = Object.keys(sources);
    // The glob really reads the interface's sources.
    expect(files).toContain('/src/bridge/platform.ts');
    expect(files).toContain('/src/shell/windowShell.ts');
    expect(files.length).toBeGreaterThan(50);
    const naming = files.filter((f) => sources[f].includes('__VANTOREL_SHELL__')).sort();
    expect(naming).toEqual(['/src/bridge/pageGlobal.ts', '/src/bridge/platform.ts']);
  });
});
