// Renders views over a test store (see testStore.ts).
import { useSyncExternalStore, type ReactNode } from 'react';
import { AppStoreContext } from '../../store/context';
import type { StoreApi } from '../../store/types';

/** Provides a test store to the views below it. */
export function TestStoreProvider({ store, children }: { store: StoreApi; children: ReactNode }) {
  const value = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  return <AppStoreContext.Provider value={value}>{children}</AppStoreContext.Provider>;
}
