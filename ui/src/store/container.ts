// A minimal observable state container: one state object, shallow patches, change listeners.
// `getState()` answers the state merged with the actions; the object is replaced on every change so
// renderers can compare snapshots by identity.
import type { AppActions, AppState, AppStore, StoreApi } from './types';

export interface Container extends StoreApi {
  /** Installs the actions once the store is built (they close over the container). */
  setActions(actions: AppActions): void;
}

export function createContainer(initial: AppState): Container {
  let state: AppState = initial;
  let actions: AppActions | null = null;
  let snapshot: AppStore | null = null;
  const listeners = new Set<() => void>();

  const getState = (): AppStore => {
    if (!snapshot) snapshot = { ...state, ...(actions as AppActions) } as AppStore;
    return snapshot;
  };

  return {
    getState,
    setState(patch) {
      const next = typeof patch === 'function' ? patch(state) : patch;
      if (!next || Object.keys(next).length === 0) return;
      state = { ...state, ...next };
      snapshot = null;
      for (const listener of [...listeners]) {
        try {
          listener();
        } catch (error) {
          console.error(error);
        }
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setActions(a) {
      actions = a;
      snapshot = null;
    },
  };
}
