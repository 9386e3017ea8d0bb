// The Tab key as the editor's own keymaps read it. WebKitGTK reports
// Shift+Tab (the toolkit's "left tab" key) with the key name "Unidentified"
// and key code 9; the keymaps then fall back on the key code, and so does this.
export function isTabKey(e: { key: string; keyCode?: number }): boolean {
  return e.key === 'Tab' || (e.key === 'Unidentified' && e.keyCode === 9);
}
