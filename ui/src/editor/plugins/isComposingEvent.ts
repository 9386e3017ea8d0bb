// A key event that belongs to an input-method composition. WebKit sends the
// keydown that confirms a composition after compositionend, with key code
// 229 and `isComposing` false, so both are checked.
export interface ComposingLike {
  isComposing?: boolean;
  keyCode?: number;
}

export function isComposingEvent(e: ComposingLike): boolean {
  return e.isComposing === true || e.keyCode === 229;
}
