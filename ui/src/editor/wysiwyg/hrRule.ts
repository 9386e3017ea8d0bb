// The thematic break typed as a Markdown shortcut at the start of a line:
// "---" as soon as it is typed, "***" and "___" followed by a space or Enter.
// The rule takes the line's place (the rest of the line stays below it) and
// the cursor goes to a line below it, so the next key never replaces it.
import { hrSchema } from '@milkdown/kit/preset/commonmark';
import { InputRule } from '@milkdown/kit/prose/inputrules';
import { $inputRule } from '@milkdown/kit/utils';
import { blockFromShortcut } from './blockInsert';

export const hrInputRule = $inputRule(
  (ctx) =>
    new InputRule(/^(?:---|___\s|\*\*\*\s)$/, (state, _match, start, end) => {
      if (state.doc.resolve(start).parentOffset !== 0) return null;
      return blockFromShortcut(state.tr, start, end, hrSchema.type(ctx).create());
    }),
);
