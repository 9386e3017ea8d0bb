// The thematic break typed as a Markdown shortcut at the start of a line:
// "---" as soon as it is typed, "***" and "___" followed by a space or Enter.
// The rule takes the line's place (the rest of the line stays below it) and
// the cursor goes to a line below it, so the next key never replaces it.
//
// A writer used to Markdown presses Enter after "---" out of habit; the rule
// has already opened the line below, so that one Enter, right after the rule,
// does nothing (it would leave an empty line, which the file can only hold as
// "<br />").
import { hrSchema } from '@milkdown/kit/preset/commonmark';
import { InputRule } from '@milkdown/kit/prose/inputrules';
import { Plugin, PluginKey, type Command } from '@milkdown/kit/prose/state';
import { $prose, $inputRule, $shortcut } from '@milkdown/kit/utils';
import { blockFromShortcut } from './blockInsert';

/** The cursor position the rule left, until the next change of document or selection (-1: none). */
const ruleJustTyped = new PluginKey<number>('hrRuleJustTyped');

export const hrInputRule = $inputRule(
  (ctx) =>
    new InputRule(/^(?:---|___\s|\*\*\*\s)$/, (state, _match, start, end) => {
      if (state.doc.resolve(start).parentOffset !== 0) return null;
      const tr = blockFromShortcut(state.tr, start, end, hrSchema.type(ctx).create());
      return tr && tr.setMeta(ruleJustTyped, tr.selection.head);
    }),
);

export const hrRuleJustTyped = $prose(
  () =>
    new Plugin<number>({
      key: ruleJustTyped,
      state: {
        init: () => -1,
        apply: (tr, prev) => {
          const set = tr.getMeta(ruleJustTyped) as number | undefined;
          if (set !== undefined) return set;
          return tr.docChanged || tr.selectionSet ? -1 : prev;
        },
      },
    }),
);

const swallowEnterAfterRule: Command = (state, dispatch) => {
  const at = ruleJustTyped.getState(state) ?? -1;
  const sel = state.selection;
  if (at < 0 || !sel.empty || sel.head !== at || sel.$head.parent.content.size !== 0) return false;
  dispatch?.(state.tr.setMeta(ruleJustTyped, -1));
  return true;
};

export const hrEnterKeymap = $shortcut(() => ({
  Enter: { key: 'Enter', onRun: () => swallowEnterAfterRule, priority: 70 },
}));
