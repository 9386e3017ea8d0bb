// While a large document is still loading, its edits are refused: an edit
// then could not be reported and would later be taken for saved text. Typing,
// commands and find and replace are all held back by one transaction filter;
// selection changes and the appended chunks go through. The view stays
// editable all along, so nothing about the view changes when the load ends.
import { Plugin, PluginKey, type EditorState } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { CHUNK_APPEND } from './chunks';

const loadGuardKey = new PluginKey('paneLoadGuard');

export function loadGuardPlugin(locked: () => boolean): Plugin {
  return new Plugin({
    key: loadGuardKey,
    filterTransaction: (tr) => !tr.docChanged || tr.getMeta(CHUNK_APPEND) === true || !locked(),
    locked,
  });
}

/** Whether the editor of `state` takes edits now (false while its document loads). */
export function takesEdits(state: EditorState): boolean {
  const guard = loadGuardKey.get(state) as (Plugin & { spec: { locked?: () => boolean } }) | undefined;
  return !guard?.spec.locked?.();
}

/** The guard as an editor plugin, to `use` before the editor is created. */
export const loadGuard = (locked: () => boolean) => $prose(() => loadGuardPlugin(locked));
