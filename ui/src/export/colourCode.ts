// Colouring a share of an export's code blocks: what the colouring workers
// run. The same highlighter, grammars and settings as the page's.
import { getHighlighter, highlightCode, loadLanguages } from './highlight';

/** One code block: its language name and its code as the page's HTML has it. */
export interface CodeToColour {
  lang: string;
  code: string;
}

export interface ColourRequest {
  id: number;
  blocks: CodeToColour[];
}

/** Each block's coloured HTML in order, null for one not coloured here. */
export type ColourReply = { id: number; ok: true; html: (string | null)[] } | { id: number; ok: false; message: string };

/** The coloured blocks of a request. Never throws. */
export async function colourBlocks(req: ColourRequest): Promise<ColourReply> {
  try {
    const h = await getHighlighter();
    await loadLanguages(h, new Set(req.blocks.map((b) => b.lang)));
    const html = req.blocks.map((b) => {
      try {
        return highlightCode(h, b.code, b.lang);
      } catch {
        return null;
      }
    });
    return { id: req.id, ok: true, html };
  } catch (e) {
    return { id: req.id, ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}
