// A failed plan load is kept apart from "no plans": the reason is kept, the plans already shown stay,
// and the caller learns whether the load worked.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveToken } from '../api/client';
import { installFakeFetch, isolatedStore, type FakeReply } from '../test-support';
import { toPlan } from '../api/mapping';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const sub = { subscription_id: 's1', plan_id: 'plan_month', plan_name: 'PLUS', api_key: 'sk-1', expires_at: '2099-01-01T00:00:00Z', allowed_model_ids: ['m'] };

function cloud(subs: FakeReply) {
  return installFakeFetch((url) => {
    if (url.includes('/user/subscriptions')) return subs;
    if (url.includes('/user/me') || url.includes('/auth/me')) return { body: { code: 0, data: { balance: 1 } } };
    return { body: { code: 0, data: null } };
  });
}

describe('plan load', () => {
  it.each([
    { name: 'server error', reply: { status: 500, body: { code: 500, message: 'upstream down' } } as FakeReply },
    { name: 'network failure', reply: 'failed-to-fetch' as FakeReply },
  ])('a failed load ($name) keeps a reason, keeps the shown plans and resolves false', async ({ reply }) => {
    const api = isolatedStore();
    saveToken('tok');
    const before = [toPlan(sub, true, 'a@b.c')];
    api.setState({ plans: before });
    cloud(reply);
    expect(await api.getState().loadUserSubscriptions()).toBe(false);
    expect(api.getState().plansLoadError).toEqual(expect.any(String));
    expect(api.getState().plansLoadError).not.toBe('');
    expect(api.getState().plans).toBe(before);
  });

  it('a load that works clears the reason; an empty list is "no plans", not an error', async () => {
    const api = isolatedStore();
    saveToken('tok');
    api.setState({ plansLoadError: 'earlier failure' });
    cloud({ body: { code: 0, data: [] } });
    expect(await api.getState().loadUserSubscriptions()).toBe(true);
    expect(api.getState().plansLoadError).toBeNull();
    expect(api.getState().plans).toEqual([]);
  });
});
