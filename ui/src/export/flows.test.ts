// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { Tab } from '../editor/tabs';
import { HEAVY_TEST_BUDGET_MS } from '../testing/timeBudgets';
import { createExportFlows, type ExportFlowsDeps } from './flows';
import { renderHtmlDocument } from './render';

describe('the HTML export flow', () => {
  const content = '# 标题\n\n```js\nconst a = 1;\n```\n\n![p](img/a%20b.png)\n\n' + '- 列表 item\n'.repeat(50);
  const tab: Tab = { id: 't', path: '/d/notes/a.md', title: 'a.md', content, savedContent: content, encoding: 'utf-8', lineEnding: 'LF', hadBom: false };

  function flowsWith(pick: () => Promise<string | null>) {
    const seen = { writes: [] as Array<[string, string]>, notices: [] as string[], errors: [] as string[] };
    const deps: ExportFlowsDeps = {
      activeTab: () => tab,
      themeOf: () => 'default',
      closeDialog: () => undefined,
      showNotice: (t) => void seen.notices.push(t),
      showError: (t) => void seen.errors.push(t),
      isDesktop: () => true,
      pickHtmlSavePath: pick,
      writeTextFile: async (p, c) => void seen.writes.push([p, c]),
      statFile: async () => ({ exists: true, mtimeMs: 0, size: 1 }),
      readFileBase64: async () => '',
      downloadText: () => undefined,
      writeClipboard: async () => undefined,
    };
    return { flows: createExportFlows(deps), seen };
  }

  it('reads while the save dialog is open and writes the page the renderer gives', async () => {
    const { flows, seen } = flowsWith(() => new Promise((r) => setTimeout(() => r('/d/notes/out/a.md.html'), 50)));
    await flows.exportHtmlFlow('relative');
    const expected = await renderHtmlDocument(content, { title: 'a.md', themeId: 'default', imageMode: 'relative', docDir: '/d/notes', exportDir: '/d/notes/out' });
    expect(seen.errors).toEqual([]);
    expect(seen.writes).toEqual([['/d/notes/out/a.md.html', expected]]);
    expect(expected).toContain('src="../img/a%20b.png"');
    expect(seen.notices).toEqual(['已导出 HTML：a.md.html']);
  }, HEAVY_TEST_BUDGET_MS);

  it('writes nothing and says nothing when the dialog is cancelled', async () => {
    const { flows, seen } = flowsWith(async () => null);
    await flows.exportHtmlFlow('embed');
    await new Promise((r) => setTimeout(r, 100));
    expect(seen).toEqual({ writes: [], notices: [], errors: [] });
  }, HEAVY_TEST_BUDGET_MS);
});
