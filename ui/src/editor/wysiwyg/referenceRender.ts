// Rendering with the CommonMark reference renderer, for tests that check what
// a written document means with a renderer that shares no code with the editor.
import { HtmlRenderer, Parser } from 'commonmark';

const parser = new Parser();
const renderer = new HtmlRenderer();

export const renderReference = (md: string): string => renderer.render(parser.parse(md));

/**
 * The rendered HTML with emphasis inside emphasis (strong inside strong,
 * strike inside strike) left out: the editor holds a mark once over a
 * stretch of text, so such a repeat is the same mark.
 */
export function withoutRepeatedMarks(html: string): string {
  const open = new Map<string, boolean[]>();
  return html.replace(/<(\/?)(em|strong|del)>/g, (tag, close: string, name: string) => {
    const stack = open.get(name) ?? [];
    open.set(name, stack);
    if (close) return stack.pop() ? tag : '';
    const outer = !stack.includes(true);
    stack.push(outer);
    return outer ? tag : '';
  });
}
