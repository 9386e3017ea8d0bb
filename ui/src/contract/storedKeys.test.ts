// The stored values that the host and the interface both know: the database
// key of the interface preferences (the start-up page script reads it
// before the page has loaded) and the largest draft the database keeps. Each
// has one source on this side, and the host's sources are read as text and
// held to it, so the two cannot drift apart.
import { describe, expect, it } from 'vitest';
import { createDesktopPersistence, DRAFT_MAX_BYTES, UI_PREFERENCES_KEY, type DatabaseBridge } from '../storage/adapters';

const HOST_SOURCES = import.meta.glob<string>('../../../src/**/*.{cpp,hpp}', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const host = Object.values(HOST_SOURCES).join('\n');
// The page script the host runs before the page's own code.
const PAGE_SCRIPT = import.meta.glob<string>('../bridge/pageGlobal.ts', { query: '?raw', import: 'default', eager: true });
const pageScript = Object.values(PAGE_SCRIPT).join('\n');

/** The value of a C++ integer constant expression of literals and `*`. */
export function cppProduct(expr: string): number {
  const factors = expr.split('*').map((f) => f.trim().replace(/'/g, '').replace(/(?:[uU]?[lL]{0,2}|[zZ])$/, ''));
  if (factors.some((f) => !/^\d+$/.test(f))) throw new Error(`not a product of literals: ${expr}`);
  return factors.reduce((n, f) => n * Number(f), 1);
}

describe('stored values shared with the host', () => {
  it('reads C++ constant products', () => {
    expect(cppProduct('10 * 1024 * 1024')).toBe(10_485_760);
    expect(cppProduct("10'485'760ULL")).toBe(10_485_760);
    expect(() => cppProduct('kSomething * 2')).toThrow();
  });

  it('the largest stored draft is the same number of bytes on both sides', () => {
    const found = [...host.matchAll(/constexpr\s+[\w:]+\s+kRecoveryMaxContentBytes\s*=\s*([^;]+);/g)];
    expect(found).toHaveLength(1);
    expect(cppProduct(found[0][1])).toBe(DRAFT_MAX_BYTES);
  });

  it("the host's early read asks for the preferences key the adapters use", async () => {
    const early = [...pageScript.matchAll(/'db_pref_get',\s*\{\s*key:\s*'([^']*)'\s*\}/g)].map((m) => m[1]);
    const handedOver = [...pageScript.matchAll(/args\.key\s*===\s*'([^']*)'/g)].map((m) => m[1]);
    expect(early.length).toBeGreaterThan(0);
    expect(handedOver.length).toBeGreaterThan(0);
    expect(new Set([...early, ...handedOver])).toEqual(new Set([UI_PREFERENCES_KEY]));

    // The adapters read and write the preferences under that key.
    const asked: string[] = [];
    const db = {
      dbPrefGet: async (key: string) => (asked.push(`get ${key}`), '{}'),
      dbPrefSet: async (key: string) => void asked.push(`set ${key}`),
    } as unknown as DatabaseBridge;
    const p = createDesktopPersistence(db, null);
    await p.loadUiPreferences();
    p.saveUiPreferences('{}');
    expect(asked).toEqual([`get ${UI_PREFERENCES_KEY}`, `set ${UI_PREFERENCES_KEY}`]);
  });
});
