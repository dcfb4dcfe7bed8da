// A minimal observable state container: one state object, shallow patches, change listeners.
// `getState()` answers the state merged with the actions; the object is replaced on every change so
// renderers can compare snapshots by identity, and only on a change: a patch that brings the values
// already there notifies nobody.
import type { AppActions, AppState, AppStore, StoreApi } from './types';

export interface Container extends StoreApi {
  /** Installs the actions once the store is built (they close over the container). */
  setActions(actions: AppActions): void;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** Same keys with the same values (Object.is), one level deep. */
function shallowEqual(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(b, key) && Object.is(a[key], b[key]));
}

/**
 * The entries of a patch that change the state, or null when none does. A value equal to the current
 * one (the same value, or a plain object with the same fields) is no change: a reload that brings
 * back what is shown re-renders nothing.
 */
function changedEntries<T extends object>(state: T, patch: Partial<T>): Partial<T> | null {
  const changed: Partial<T> = {};
  let any = false;
  for (const key of Object.keys(patch) as Array<keyof T>) {
    const before = state[key];
    const after = patch[key] as T[keyof T];
    if (Object.is(before, after)) continue;
    if (isPlainObject(before) && isPlainObject(after) && shallowEqual(before, after)) continue;
    changed[key] = after;
    any = true;
  }
  return any ? changed : null;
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
      const changed = next ? changedEntries(state, next) : null;
      if (!changed) return;
      state = { ...state, ...changed };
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
