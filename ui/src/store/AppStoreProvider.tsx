// The thin React side of the store: one store per window, published to the views through the context
// and on the page's global object as `__appStore`.
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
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

export function AppStoreProvider({ children, store, services = true }: AppStoreProviderProps) {
  const [handle] = useState(() => store ?? getWindowStore());
  const value = useSyncExternalStore(handle.api.subscribe, handle.api.getState, handle.api.getState);

  useEffect(() => {
    void handle.start();
    // The root view's background work: heartbeat, silent version check, notices.
    const stopServices = services ? startAccountServices(handle.api) : null;
    return () => {
      stopServices?.();
      handle.stop();
    };
  }, [handle, services]);

  useEffect(() => {
    (globalThis as { __appStore?: unknown }).__appStore = value;
  }, [value]);

  return <AppStoreContext.Provider value={value}>{children}</AppStoreContext.Provider>;
}
