// A tiny stand-in store for view tests of the ledger, statistics and notices areas: state values
// given by the test, every action a spy.
import { vi } from 'vitest';
import type { AppStore, User } from '../../store/types';

export const signedInUser: User = {
  id: 'u_1', email: 'demo@vornic.local', username: 'demo', avatarUrl: '', token: 't', virtualApiKey: '',
  membershipLevel: 'VIP', expireTimestamp: 0, balance: 42.5, isLoggedIn: true,
};

export function testStore(state: Partial<AppStore> = {}): AppStore {
  const base: Partial<AppStore> = {
    activeTab: 'transactions',
    user: signedInUser,
    transactions: [],
    isLoadingTransactions: false,
    brandSettings: null,
    isContactModalOpen: false,
    ...state,
  };
  return new Proxy(base as AppStore, {
    get(target, prop: string) {
      if (prop in target) return (target as unknown as Record<string, unknown>)[prop];
      const spy = vi.fn();
      (target as unknown as Record<string, unknown>)[prop] = spy;
      return spy;
    },
  });
}
