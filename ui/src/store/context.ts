// The store's React context. The provider (AppStoreProvider) publishes one AppStore per window;
// views read it with useAppStore. Tests of a view can render inside
// <AppStoreContext.Provider value={someStore}> with a store of their own.
import { createContext, useContext } from 'react';
import type { AppStore } from './types';

export const AppStoreContext = createContext<AppStore | null>(null);

export const OUTSIDE_PROVIDER_ERROR = 'useAppStore 必须在 AppStoreProvider 内部使用';

export function useAppStore(): AppStore {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error(OUTSIDE_PROVIDER_ERROR);
  return store;
}
