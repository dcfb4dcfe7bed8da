// The thin React side of the store: one store per window, published to the views through the context
// and on the page's global object as `__appStore`.
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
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

export function AppStoreProvider({ children, store }: { children: ReactNode; store?: AppStoreHandle }) {
  const [handle] = useState(() => store ?? getWindowStore());
  const value = useSyncExternalStore(handle.api.subscribe, handle.api.getState, handle.api.getState);

  useEffect(() => {
    void handle.start();
    return () => handle.stop();
  }, [handle]);

  useEffect(() => {
    (globalThis as { __appStore?: unknown }).__appStore = value;
  }, [value]);

  return <AppStoreContext.Provider value={value}>{children}</AppStoreContext.Provider>;
}
