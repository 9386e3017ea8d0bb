// The page's first document otherwise meets cold code: its first piece's tree
// becomes nodes, and the nodes' views are drawn, by code running for the
// first time (about twice as long as the same work later). Once per page, a
// little after its first editor, an editor of the warm-up page is built from
// the parse worker's tree, outside the document, and dropped.
import { createEditor, viewOf } from '../wysiwyg/editorSetup';
import { createParsed } from '../wysiwyg/parsedDocument';
import { treeParser, type TreeParser } from '../wysiwyg/parseClient';
import { WARM_UP_TEXT } from '../wysiwyg/warmUpText';

/** How long after the page's first editor the warm-up editor is built: the first one's own work comes first. */
export const WARM_UP_DELAY_MS = 1500;

let scheduled = false;

/** Builds the warm-up editor once per page, `WARM_UP_DELAY_MS` after the first call. */
export function warmEditorSoon(): void {
  if (scheduled) return;
  scheduled = true;
  window.setTimeout(() => void warmEditor(), WARM_UP_DELAY_MS);
}

/**
 * Builds an editor of the warm-up page the way a document's editor is built
 * (its tree from `parser`), in an element outside the document, and destroys
 * it. Resolves with the names of the kinds of nodes it held; with an empty
 * list when it could not be built (the first document's editor is then only
 * as slow as without it).
 */
export async function warmEditor(parser: TreeParser = treeParser): Promise<string[]> {
  const root = document.createElement('div');
  try {
    const made = await createParsed(createEditor(root, WARM_UP_TEXT), WARM_UP_TEXT, undefined, parser);
    const kinds = new Set<string>();
    viewOf(made).state.doc.descendants((node) => {
      kinds.add(node.type.name);
    });
    await made.destroy();
    return [...kinds];
  } catch {
    return [];
  }
}
