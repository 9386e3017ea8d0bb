// A small state container outside React: one reducer, the current state for
// the asynchronous flows, and subscriptions for the components that show a
// part of it. A component reads a part with `useStoreSelector` and renders
// again only when that part changes.
import { useCallback, useRef, useSyncExternalStore } from 'react';

export interface Store<S, A> {
  getState(): S;
  dispatch(action: A): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S, A>(reducer: (state: S, action: A) => S, initial: S): Store<S, A> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    dispatch(action) {
      const next = reducer(state, action);
      if (next === state) return;
      state = next;
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** A store of one value that is replaced as a whole. */
export type ValueStore<T> = Store<T, T>;

export function createValueStore<T>(initial: T): ValueStore<T> {
  return createStore<T, T>((_, next) => next, initial);
}

/** The part of the store's state the selector picks; the component renders
 *  again only when `equal` says the part changed. */
export function useStoreSelector<S, T>(
  store: Store<S, unknown>,
  selector: (state: S) => T,
  equal: (a: T, b: T) => boolean = Object.is,
): T {
  const last = useRef<{ state: S; selector: (state: S) => T; value: T } | null>(null);
  const snapshot = useCallback(() => {
    const state = store.getState();
    const prev = last.current;
    if (prev && prev.state === state && prev.selector === selector) return prev.value;
    const value = selector(state);
    const kept = prev && equal(prev.value, value) ? prev.value : value;
    last.current = { state, selector, value: kept };
    return kept;
  }, [store, selector, equal]);
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}

/** Field-by-field equality of two flat records. */
export function shallowEqual<T extends object>(a: T, b: T): boolean {
  const ka = Object.keys(a) as (keyof T)[];
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.is(a[k], b[k]));
}
