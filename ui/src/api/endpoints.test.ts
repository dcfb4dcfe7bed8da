import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from './endpoints';
import { getToken } from './client';
import { configureHosts, resetHostSettings } from './settings';
import { MemoryStorage, setStorage } from './storage';
import { headersOf, installFakeFetch, type FakeCall } from '../test-support';

const HOST = 'https://api.relay.test';

beforeEach(() => {
  setStorage(new MemoryStorage());
  configureHosts({ apiBase: '', hubApiBase: '', primaryApiHost: HOST, hubHost: 'https://hub.relay.test', serviceDomain: 'relay.test' });
});

afterEach(() => {
  setStorage(undefined);
  resetHostSettings();
  vi.unstubAllGlobals();
});

function lastCall(calls: FakeCall[]) {
  const c = calls[calls.length - 1];
  return {
    method: c.init.method,
    path: c.url.slice(HOST.length),
    body: c.init.body === undefined ? undefined : JSON.parse(String(c.init.body)),
  };
}

describe('endpoints', () => {
  it.each([
    ['register', () => api.register('  a@b.c ', ' pw '), 'POST', '/api/v1/auth/register', { email: 'a@b.c', password: ' pw ' }],
    ['login', () => api.login(' a@b.c', 'pw'), 'POST', '/api/v1/auth/login', { email: 'a@b.c', password: 'pw' }],
    ['current user', () => api.fetchCurrentUser(), 'GET', '/api/v1/user/me', undefined],
    ['subscriptions', () => api.fetchSubscriptions(), 'GET', '/api/v1/user/subscriptions', undefined],
    ['public plans', () => api.fetchPublicPlans(), 'GET', '/api/v1/plans', undefined],
    ['grant', () => api.grantSubscription('plan_day_pass'), 'POST', '/api/v1/user/subscriptions', { plan_id: 'plan_day_pass' }],
    ['reset key', () => api.resetSubscriptionKey('s1'), 'POST', '/api/v1/user/subscriptions/reset-key', { subscription_id: 's1' }],
    ['redeem', () => api.redeemCode('  CODE-1 '), 'POST', '/api/v1/user/redeem', { code: 'CODE-1' }],
    [
      'reset quota',
      () => api.resetSubscriptionQuota('s1', '5h', 1.25),
      'POST',
      '/api/v1/user/subscriptions/reset-quota',
      { subscription_id: 's1', quota_type: '5h', custom_cost: 1.25 },
    ],
    ['renew', () => api.renewSubscription('s1', ' R-9 '), 'POST', '/api/v1/user/subscriptions/renew', { subscription_id: 's1', code: 'R-9' }],
    ['ledger without filters', () => api.fetchTransactions(), 'GET', '/api/v1/user/transactions', undefined],
    ['ledger with ALL only', () => api.fetchTransactions({ orderType: 'ALL' }), 'GET', '/api/v1/user/transactions', undefined],
    [
      'ledger with filters',
      () => api.fetchTransactions({ pageSize: 20, page: 2, endDate: '2026-02-01', startDate: '2026-01-01', keyword: 'gpt', orderType: 'REDEEM_BALANCE' }),
      'GET',
      '/api/v1/user/transactions?orderType=REDEEM_BALANCE&keyword=gpt&startDate=2026-01-01&endDate=2026-02-01&page=2&pageSize=20',
      undefined,
    ],
    ['analytics', () => api.fetchAnalytics('7d', 480), 'GET', '/api/v1/user/analytics?range=7d&tz_offset=480', undefined],
    ['request log', () => api.fetchRequestLogs(), 'GET', '/api/v1/user/requests?page=1&pageSize=50&planTier=all', undefined],
    ['notifications', () => api.fetchNotifications(), 'GET', '/api/v1/client/notifications', undefined],
    ['read one', () => api.markNotificationsRead({ id: 'n1' }), 'POST', '/api/v1/client/notifications', { id: 'n1' }],
    ['read all', () => api.markNotificationsRead({ all: true }), 'POST', '/api/v1/client/notifications', { all: true }],
    ['heartbeat', () => api.sendHeartbeat(), 'POST', '/api/v1/client/heartbeat', undefined],
    ['exchange rates', () => api.fetchExchangeRates(), 'GET', '/api/v1/exchange-rates', undefined],
    ['portal config', () => api.fetchPortalConfig(1700000000000), 'GET', '/api/v1/portal/config?_t=1700000000000', undefined],
    [
      'app version',
      () => api.fetchAppVersion('v1.0.26', 'windows'),
      'GET',
      '/api/client/app-version?current_version=v1.0.26&platform=windows',
      undefined,
    ],
  ] as const)('%s', async (_name, call, method, path, body) => {
    const { calls } = installFakeFetch(() => ({ body: { code: 0, data: {} } }));
    await call();
    expect(lastCall(calls)).toEqual({ method, path, body });
  });

  it('sends the heartbeat client version header', async () => {
    const { calls } = installFakeFetch(() => ({ body: {} }));
    await api.sendHeartbeat();
    expect(headersOf(calls[0])['X-Client-Version']).toBe('DesktopClient-v1.0');
  });

  it('saves the token of a sign-in before the caller sees the answer', async () => {
    installFakeFetch(() => ({ body: { code: 0, data: { token: 'jwt-1', user: { id: 'u', email: 'a@b.c', balance: 3 } } } }));
    const answer = await api.login('a@b.c', 'pw');
    expect(answer.user?.email).toBe('a@b.c');
    expect(getToken()).toBe('jwt-1');
  });

  it('sends the time zone offset positive east of Greenwich', () => {
    const utc8 = { getTimezoneOffset: () => -480 } as Date;
    expect(api.localTzOffsetMinutes(utc8)).toBe(480);
    const utc0 = { getTimezoneOffset: () => 0 } as Date;
    expect(api.localTzOffsetMinutes(utc0)).toBe(0);
  });
});
