// The window's find bar: the find controller's state shown, its handlers
// wired, while the bar is open and a tab is active.
import { FindBar } from './find/FindBar';
import type { FindController, FindState } from './find/findController';

export function WindowFindBar({ find, state, hasTab }: { find: FindController; state: FindState; hasTab: boolean }) {
  if (!state.open || !hasTab) return null;
  return (
    <FindBar
      query={state.query}
      replacement={state.replacement}
      showReplace={state.replace}
      opts={state.opts}
      count={state.count}
      current={state.current}
      error={state.error}
      onQueryChange={find.onQueryChange}
      onReplacementChange={find.onReplacementChange}
      onToggleReplace={find.onToggleReplace}
      onOptsChange={find.onOptsChange}
      onNext={find.onNext}
      onPrev={find.onPrev}
      onReplace={find.onReplace}
      onReplaceAll={find.onReplaceAll}
      onClose={find.closeFind}
    />
  );
}
