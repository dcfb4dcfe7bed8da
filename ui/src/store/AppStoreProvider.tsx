// The thin React side of the store: one store per window, published to the views through the context
// and on the page's global object as `__appStore`.
import { useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { startAccountServices } from '../services';
import { AppStoreContext } from './context';
import { createAppStore, type AppStoreHandle } from './createStore';

let windowStore: AppStoreHandle | null = null;

/** The window's one store (created on first use). */
export function getWindowStore(): AppStoreHandle {
  if (!windowStore) windowStore = createAppStore();
  return windowStore;
}

/** Test hook: forgets the window's store. */
export function resetWindowStoreForTests(): void {
  windowStore?.stop();
  windowStore = null;
}

export interface AppStoreProviderProps {
  children: ReactNode;
  store?: AppStoreHandle;
  /** Start the heartbeat, the version check and the notices with the store (the window does; tests may not). */
  services?: boolean;
}

type Subscribe = (onChange: () => void) => () => void;
type VisibilitySource = Pick<EventTarget, 'addEventListener' | 'removeEventListener'> & { visibilityState?: string };

/**
 * The store's subscription as the views see it: while the window is hidden (in the tray) changes are
 * not rendered — the store keeps working (reloads, client sync) — and the views render the latest
 * state once when the window is shown again.
 */
export function renderWhileShown(subscribe: Subscribe, doc: VisibilitySource | null): Subscribe {
  if (!doc) return subscribe;
  const hidden = () => doc.visibilityState === 'hidden';
  return (onChange) => {
    let missed = false;
    const unsubscribe = subscribe(() => {
      if (hidden()) missed = true;
      else onChange();
    });
    const onVisibility = () => {
      if (!hidden() && missed) {
        missed = false;
        onChange();
      }
    };
    doc.addEventListener('visibilitychange', onVisibility);
    return () => {
      unsubscribe();
      doc.removeEventListener('visibilitychange', onVisibility);
    };
  };
}

export function AppStoreProvider({ children, store, services = true }: AppStoreProviderProps) {
  const [handle] = useState(() => store ?? getWindowStore());
  const subscribe = useMemo(
    () => renderWhileShown(handle.api.subscribe, typeof document === 'undefined' ? null : document),
    [handle],
  );
  const value = useSyncExternalStore(subscribe, handle.api.getState, handle.api.getState);

  useEffect(() => {
    void handle.start();
    // The root view's background work: heartbeat, silent version check, notices.
    const stopServices = services ? startAccountServices(handle.api) : null;
    return () => {
      stopServices?.();
      handle.stop();
    };
  }, [handle, services]);

  // The live state, also while the window is hidden and the views do not render.
  useEffect(() => {
    Object.defineProperty(globalThis, '__appStore', { configurable: true, enumerable: true, get: () => handle.api.getState() });
  }, [handle]);

  return <AppStoreContext.Provider value={value}>{children}</AppStoreContext.Provider>;
}
