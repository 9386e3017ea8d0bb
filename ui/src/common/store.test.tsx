// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '../testing/testRender';
import { createStore, shallowEqual, useStoreSelector } from './store';

type State = { title: string; text: string; n: number };
type Action = Partial<State>;

const reducer = (s: State, a: Action): State => (Object.entries(a).every(([k, v]) => s[k as keyof State] === v) ? s : { ...s, ...a });
const titleOnly = (s: State) => ({ title: s.title });

describe('reading a part of a store', () => {
  afterEach(cleanup);

  it('renders again only when the selected part changes', () => {
    const store = createStore(reducer, { title: 'a', text: '', n: 0 });
    let renders = 0;
    function Title() {
      renders++;
      return <span>{useStoreSelector(store, titleOnly, shallowEqual).title}</span>;
    }
    const r = render(<Title />);
    expect(renders).toBe(1);
    act(() => store.dispatch({ text: 'typed' }));
    act(() => store.dispatch({ n: 1 }));
    expect(renders).toBe(1);
    act(() => store.dispatch({ title: 'b' }));
    expect(renders).toBe(2);
    expect(r.container.textContent).toBe('b');
  });

  it('an action that changes nothing reaches no listener; an unsubscribed one hears nothing', () => {
    const store = createStore(reducer, { title: 'a', text: '', n: 0 });
    let heard = 0;
    const stop = store.subscribe(() => heard++);
    store.dispatch({ title: 'a' });
    expect(heard).toBe(0);
    store.dispatch({ n: 2 });
    expect(heard).toBe(1);
    stop();
    store.dispatch({ n: 3 });
    expect(heard).toBe(1);
    expect(store.getState().n).toBe(3);
  });
});
