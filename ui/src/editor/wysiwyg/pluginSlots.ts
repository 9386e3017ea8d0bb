// Where the program's own editor plugins and node views are installed. The
// modules that provide them register them here once at start-up (lists are
// appended to in registration order); `createEditor` places them at their
// fixed places in its plugin order. Nothing is registered by default, so an
// editor without them runs on the kit's own views.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { EditorView } from '@milkdown/kit/prose/view';

export interface ProgramPlugins {
  /** After the indent plugin: syntax reveal, code and table Tab keys, focus mode, empty placeholder, list item and code block views. */
  afterIndent: MilkdownPlugin[];
  /** After the upload plugin: plain paste, Enter after an image. */
  afterUpload: MilkdownPlugin[];
  /** Last, only when the pane gives an image display resolver. */
  imageView: ((resolve: (src: string) => Promise<string | null>) => MilkdownPlugin[]) | null;
  /** Focus mode switches, called by the pane. */
  setFocusModeEnabled: ((on: boolean) => void) | null;
  refreshFocusMode: ((view: EditorView) => void) | null;
}

const slots: ProgramPlugins = {
  afterIndent: [],
  afterUpload: [],
  imageView: null,
  setFocusModeEnabled: null,
  refreshFocusMode: null,
};

export function registerProgramPlugins(p: Partial<ProgramPlugins>): void {
  const { afterIndent, afterUpload, ...rest } = p;
  if (afterIndent) slots.afterIndent = [...slots.afterIndent, ...afterIndent];
  if (afterUpload) slots.afterUpload = [...slots.afterUpload, ...afterUpload];
  Object.assign(slots, rest);
}

export function programPlugins(): Readonly<ProgramPlugins> {
  return slots;
}
