// The window's find bar bound to its controller. It alone follows the find
// state, so a key typed in its fields draws the bar and not the window.
import { useStoreSelector } from '../../common/store';
import { FindBar } from './FindBar';
import type { FindController, FindState } from './findController';

const whole = (s: FindState) => s;

export function WindowFindBar({ find }: { find: FindController }) {
  const state = useStoreSelector(find.store, whole);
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
