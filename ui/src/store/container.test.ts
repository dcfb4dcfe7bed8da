// The state container tells its listeners about changes only: a reload that brings back the values
// already shown must not re-render the window.
import { describe, expect, it, vi } from 'vitest';
import { createContainer } from './container';
import { initialState } from './createStore';
import type { AppState } from './types';

describe('state container', () => {
  const cases: Array<[string, (st: AppState) => Partial<AppState>, boolean]> = [
    ['the same value', () => ({ isLoadingPlans: false }), false],
    ['a copy of a record with the same fields', (st) => ({ user: { ...st.user } }), false],
    ['a copy of the gateway record with the same fields', (st) => ({ gateway: { ...st.gateway } }), false],
    ['an empty patch', () => ({}), false],
    ['a new value', () => ({ isLoadingPlans: true }), true],
    ['one field of a record', (st) => ({ user: { ...st.user, balance: st.user.balance + 1 } }), true],
    ['a new list, even an equal one', (st) => ({ plans: [...st.plans] }), true],
    ['one changed key among unchanged ones', (st) => ({ user: { ...st.user }, activeTab: st.activeTab === 'plans' ? 'shop' : 'plans' }), true],
  ];
  it.each(cases)('%s: notifies %s', (_name, patch, notifies) => {
    const container = createContainer(initialState());
    const listener = vi.fn();
    container.subscribe(listener);
    const before = container.getState();
    container.setState(patch);
    expect(listener).toHaveBeenCalledTimes(notifies ? 1 : 0);
    expect(container.getState() === before).toBe(!notifies);
  });

  it('a changed key among unchanged ones keeps the unchanged records as they were', () => {
    const container = createContainer(initialState());
    const user = container.getState().user;
    container.setState((st) => ({ user: { ...st.user }, isLoadingPlans: true }));
    expect(container.getState().user).toBe(user);
    expect(container.getState().isLoadingPlans).toBe(true);
  });
});
