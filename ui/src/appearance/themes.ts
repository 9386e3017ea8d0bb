// The document themes: each sets the window's palette and the document's
// typography at once (their values live in the style sheet, keyed on the page
// root's `data-doc-theme`). A tab may be shown in another theme than the
// global one for as long as it stays open.

export interface DocumentTheme {
  id: string;
  name: string;
  description: string;
  /** Absent means light. */
  paperTone?: 'light' | 'dark';
}

export const DOCUMENT_THEMES: readonly DocumentTheme[] = [
  { id: 'default', name: '默认', description: '石板中性、适度行距，当前默认排版' },
  { id: 'crisp', name: 'Crisp', description: 'Crisp 文档风：标题下边线、浅灰代码底、蓝色链接', paperTone: 'light' },
  { id: 'warm', name: 'Warm', description: 'Warm 风：紧凑标题、暖灰纸面、低对比分隔', paperTone: 'light' },
  { id: 'simple-blue', name: '简约蓝', description: '蓝色标题与链接，清爽的轻量排版' },
  { id: 'dark-eye', name: '深色护眼', description: '墨绿深灰纸面，低亮度长时阅读', paperTone: 'dark' },
  { id: 'focus', name: '专注写作', description: '衬线正文、加宽行距、窄栏，适合长文写作' },
  { id: 'paper', name: '经典纸张', description: '米色纸面、衬线字体、棕褐文字，纸书感', paperTone: 'light' },
];

/** The theme with this id; the first (`default`) when none has it. */
export function themeById(id: string): DocumentTheme {
  return DOCUMENT_THEMES.find((t) => t.id === id) ?? DOCUMENT_THEMES[0];
}

/** Whether a theme id names a dark paper (an unknown id counts as light). */
export function isDarkPaper(id: string): boolean {
  return themeById(id).paperTone === 'dark';
}

/** The theme a tab is shown in: its override when it has one, else the global choice. */
export function effectiveThemeId(
  overrides: ReadonlyMap<string, string>,
  tabId: string | null,
  docTheme: string,
): string {
  return (tabId !== null ? overrides.get(tabId) : undefined) ?? docTheme;
}
