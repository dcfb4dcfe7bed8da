// @vitest-environment node
// The store against the sandbox cloud over real HTTP: sign-in, restore, the default plan, the tick's
// reloads, the unauthorised event, sign-out and toasts.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { StorageKeys } from '../api/storage';
import { setAlertSink } from './alerts';
import { createAppStore, type AppStoreHandle } from './createStore';
import { DEMO_EMAIL, DEMO_PASSWORD, DEMO_TOKEN, startCloud, type CloudFixture } from './sandbox.test-support';

// Real HTTP on a shared, sometimes loaded machine.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

let cloud: CloudFixture;
let handle: AppStoreHandle | null;
let alerts: string[];

beforeAll(async () => {
  cloud = await startCloud();
});
afterAll(async () => {
  await cloud.close();
});
beforeEach(() => {
  cloud.sandbox.reset();
  cloud.storage.clear();
  alerts = [];
  setAlertSink((t) => alerts.push(t));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  handle = null;
});
afterEach(() => {
  handle?.stop();
  setAlertSink();
  vi.useRealTimers();
});

function newStore(visibility: { visibilityState: string } & EventTarget = Object.assign(new EventTarget(), { visibilityState: 'visible' })) {
  handle = createAppStore({ events: cloud.events, document: visibility });
  return handle;
}

/** Counts the page's requests to a cloud path (the requests still go over HTTP). */
function countRequests(pathPart: string): () => number {
  const real = globalThis.fetch;
  let n = 0;
  vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    if (String(input).includes(pathPart)) n++;
    return real(input, init);
  });
  return () => n;
}

async function until(check: () => boolean, ms = 15000): Promise<void> {
  const start = Date.now();
  while (!check()) {
    if (Date.now() - start > ms) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 10));
  }
}

describe('sign-in and the account', () => {
  it('signs in with the demo account and loads plans, balance, default plan, key and ledger', async () => {
    const { api } = newStore();
    api.setState({ activeModal: 'auth' });
    await expect(api.getState().login(` ${DEMO_EMAIL}`, DEMO_PASSWORD)).resolves.toBe(true);
    const s = api.getState();
    expect(s.activeModal).toBeNull();
    expect(s.user).toMatchObject({ email: DEMO_EMAIL, username: 'demo', isLoggedIn: true, membershipLevel: 'VIP', balance: 128.5 });
    expect(s.user.token).toBe(cloud.storage.getItem(StorageKeys.token));
    expect(s.plans.map((p) => p.id)).toEqual(['sub_demo_month', 'sub_demo_week', 'sub_demo_day', 'sub_demo_image', 'sub_demo_expired']);
    expect(s.plans.filter((p) => p.active).map((p) => p.id)).toEqual(['sub_demo_month']);
    expect(s.defaultPlanId).toBe('sub_demo_month');
    expect(cloud.storage.getItem(StorageKeys.defaultPlanId)).toBe('sub_demo_month');
    expect(s.gateway.virtualApiKey).toBe('sk-vn-demo-key-0001');
    expect(s.gateway.maskedKey).toBe('sk-vn-demo' + '•'.repeat(12));
    expect(s.transactions.length).toBe(10);
    expect(s.isLoadingPlans).toBe(false);
    // the month plan's window resets in about three hours: its end time is recorded
    const end = s.countdownEnds['sub_demo_month'];
    expect(end - Date.now()).toBeGreaterThan(2 * 3600_000);
  });

  it('passes the service message of a refused sign-in to the caller and stays signed out', async () => {
    const { api } = newStore();
    await expect(api.getState().login(DEMO_EMAIL, 'wrong-password')).rejects.toThrow('邮箱或密码错误');
    expect(api.getState().user.isLoggedIn).toBe(false);
    expect(cloud.storage.getItem(StorageKeys.token)).toBeNull();
  });

  it('registers a new account that holds no plans (FREE)', async () => {
    const { api } = newStore();
    await api.getState().register('new.user@example.test', 'secret1');
    expect(api.getState().user).toMatchObject({ username: 'new.user', isLoggedIn: true, membershipLevel: 'FREE', balance: 0 });
    expect(api.getState().plans).toEqual([]);
  });

  it('restores the sign-in from a stored token at start and loads the cloud offers and brand', async () => {
    cloud.storage.setItem(StorageKeys.token, DEMO_TOKEN);
    const { api, start } = newStore();
    expect(api.getState().storePlans[0].id).toBe('sub_plan_dual_monthly');
    await start();
    const s = api.getState();
    expect(s.user).toMatchObject({ id: 'usr_demo_0001', email: DEMO_EMAIL, token: DEMO_TOKEN, isLoggedIn: true, membershipLevel: 'VIP' });
    expect(s.plans).toHaveLength(5);
    expect(s.storePlans.map((o) => o.id)).toContain('plan_week_pro');
    expect(s.brandSettings?.brand_name).toBe('Vornic AI');
    expect(s.serverGatewayUrl).toBe(`${cloud.sandbox.gatewayUrl}/v1`);
    expect(JSON.parse(cloud.storage.getItem(StorageKeys.brandCache) ?? '{}').brand_name).toBe('Vornic AI');
  });

  it('signs out locally when the stored token is no longer valid', async () => {
    cloud.storage.setItem(StorageKeys.token, 'sbx_expired_token');
    const { api, start } = newStore();
    await start();
    expect(api.getState().user.isLoggedIn).toBe(false);
    expect(cloud.storage.getItem(StorageKeys.token)).toBeNull();
  });

  it('replaces a stored default plan id that is gone by the first subscription, in memory and storage', async () => {
    cloud.storage.setItem(StorageKeys.defaultPlanId, 'sub_that_was_cancelled');
    const { api } = newStore();
    expect(api.getState().defaultPlanId).toBe('sub_that_was_cancelled');
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    expect(api.getState().defaultPlanId).toBe('sub_demo_month');
    expect(cloud.storage.getItem(StorageKeys.defaultPlanId)).toBe('sub_demo_month');
  });

  it('keeps a stored default plan id that still exists, and setDefaultPlan moves the key', async () => {
    cloud.storage.setItem(StorageKeys.defaultPlanId, 'sub_demo_week');
    const { api } = newStore();
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    expect(api.getState().plans.find((p) => p.active)?.id).toBe('sub_demo_week');
    expect(api.getState().gateway.virtualApiKey).toBe('sk-vn-demo-key-0002');
    api.getState().setDefaultPlan('sub_demo_day');
    expect(api.getState().plans.filter((p) => p.active).map((p) => p.id)).toEqual(['sub_demo_day']);
    expect(api.getState().gateway.virtualApiKey).toBe('sk-vn-demo-key-0003');
    expect(cloud.storage.getItem(StorageKeys.defaultPlanId)).toBe('sub_demo_day');
  });

  it('signs out: empty plans and ledger, balance 0, FREE, default plan id kept', async () => {
    const { api } = newStore();
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    api.getState().logout();
    const s = api.getState();
    expect(s.user).toMatchObject({ isLoggedIn: false, email: '', username: 'Guest', balance: 0, membershipLevel: 'FREE' });
    expect(s.plans).toEqual([]);
    expect(s.transactions).toEqual([]);
    expect(cloud.storage.getItem(StorageKeys.token)).toBeNull();
    expect(cloud.storage.getItem(StorageKeys.defaultPlanId)).toBe('sub_demo_month');
    expect(s.defaultPlanId).toBe('sub_demo_month');
  });

  it('resets a plan key through the cloud and alerts a refusal', async () => {
    const { api } = newStore();
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    await expect(api.getState().resetPlanApiKey('sub_demo_month')).resolves.toBe(true);
    const key = api.getState().plans[0].apiKey;
    expect(key).not.toBe('sk-vn-demo-key-0001');
    expect(api.getState().gateway.virtualApiKey).toBe(key);
    await expect(api.getState().resetPlanApiKey('sub_nobody_has')).resolves.toBe(false);
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toMatch(/^重置 API Key 失败: /);
  });
});

describe('the tick and the listeners', () => {
  it('reloads silently on every 30th tick while signed in, and not while signed out', async () => {
    const { api, start } = newStore();
    await start();
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    const requests = countRequests('/api/v1/user/subscriptions');
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    handle!.stop();
    await handle!.start();
    vi.advanceTimersByTime(29_000);
    expect(requests()).toBe(0);
    vi.advanceTimersByTime(1_000);
    expect(requests()).toBe(1);
    expect(api.getState().isLoadingPlans).toBe(false);
    vi.advanceTimersByTime(30_000);
    expect(requests()).toBe(2);
    await until(() => api.getState().plans.length === 5);
    api.getState().logout();
    vi.advanceTimersByTime(60_000);
    expect(requests()).toBe(2);
  });

  it('a 401 during a reload clears the account and opens the sign-in modal', async () => {
    const { api, start } = newStore();
    await start();
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    cloud.sandbox.reset(); // forgets every issued token
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    handle!.stop();
    await handle!.start();
    vi.advanceTimersByTime(30_000);
    await until(() => api.getState().activeModal === 'auth');
    const s = api.getState();
    expect(s.user.isLoggedIn).toBe(false);
    expect(s.plans).toEqual([]);
    expect(s.transactions).toEqual([]);
    expect(cloud.storage.getItem(StorageKeys.token)).toBeNull();
  });

  it('reloads silently when the window gains focus while signed in', async () => {
    const { api, start } = newStore();
    await start();
    const requests = countRequests('/api/v1/user/subscriptions');
    cloud.events.dispatchEvent(new Event('focus'));
    expect(requests()).toBe(0);
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    const afterLogin = requests();
    cloud.events.dispatchEvent(new Event('focus'));
    expect(requests()).toBe(afterLogin + 1);
  });
});

describe('while the window is hidden', () => {
  it('silent reloads leave the balance out, and the page shown again fetches it once', async () => {
    const page = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    const { api, start } = newStore(page);
    await start();
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    await until(() => api.getState().plans.length === 5);
    const real = globalThis.fetch;
    const seen: string[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const path = new URL(String(input)).pathname;
      if (path === '/api/v1/user/subscriptions' || path === '/api/v1/user/me') seen.push(path.slice('/api/v1/user/'.length));
      return real(input, init);
    });
    const settle = async (count: number) => {
      await until(() => seen.length >= count);
      await new Promise((r) => setTimeout(r, 100)); // nothing more follows
      return seen.splice(0);
    };
    const show = (state: 'visible' | 'hidden') => {
      page.visibilityState = state;
      page.dispatchEvent(new Event('visibilitychange'));
    };

    show('hidden');
    cloud.events.dispatchEvent(new Event('focus')); // the same silent reload as the 30th tick
    expect(await settle(1)).toEqual(['subscriptions']);
    show('visible');
    expect(await settle(2)).toEqual(['subscriptions', 'me']);
    show('hidden');
    show('visible'); // no reload was left behind: nothing to fetch
    expect(await settle(0)).toEqual([]);
    cloud.events.dispatchEvent(new Event('focus'));
    expect(await settle(2)).toEqual(['subscriptions', 'me']);
    expect(api.getState().user.isLoggedIn).toBe(true);
  });
});

describe('toasts', () => {
  it('a second toast within 3.5 s replaces the first and is not cut short by its timer', () => {
    vi.useFakeTimers();
    const { api } = newStore();
    api.getState().showToast('一', 'first');
    vi.advanceTimersByTime(2000);
    api.getState().showToast('二', 'second', 'error', 'codex');
    expect(api.getState().toast).toMatchObject({ title: '二', type: 'error', clientId: 'codex' });
    vi.advanceTimersByTime(1600); // the first toast's 3.5 s are over
    expect(api.getState().toast?.title).toBe('二');
    vi.advanceTimersByTime(1900);
    expect(api.getState().toast).toBeNull();
  });
});

describe('plan reloads that bring nothing new', () => {
  it('leave the state alone (no view renders again), and a changed figure comes through', async () => {
    const { api, start } = newStore();
    await start();
    await api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
    const before = api.getState().plans;
    let changes = 0;
    const unsubscribe = api.subscribe(() => changes++);
    await api.getState().loadUserSubscriptions(undefined, true);
    await api.getState().loadUserSubscriptions(undefined, true);
    expect(changes).toBe(0);
    expect(api.getState().plans).toBe(before);

    await fetch(`${cloud.sandbox.apiUrl}/__sandbox/scenario`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'quota-window', params: { subscriptionId: before[0].id, remainingPercent: 12 } }),
    });
    await api.getState().loadUserSubscriptions(undefined, true);
    expect(api.getState().plans[0].sliding5hQuota.percent).toBe(12);
    unsubscribe();
  });
});
