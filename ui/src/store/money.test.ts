import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveToken } from '../api/client';
import { configureHosts, resetHostSettings } from '../api/settings';
import { MemoryStorage, setStorage } from '../api/storage';
import type { StorePlan } from '../api/records';
import { installFakeFetch, type FakeReply } from '../test-support';
import { createTestStore, GUEST, SAMPLE_OFFERS } from '../views/plans/testStore';
import { cloudPlanIdFor, purchasePlan, rechargeBalance, rechargeCode, renewPlan, resetPlanQuota } from './money';

// A scripted cloud: the account's balance and subscriptions, changed by the requests the page sends.
interface Cloud {
  balance: number;
  subs: Array<Record<string, unknown>>;
  grantFails?: string;
}
let cloud: Cloud;
let alerts: string[];

function envelope(data: unknown): FakeReply {
  return { body: { code: 0, message: 'ok', data } };
}
function refusal(status: number, message: string): FakeReply {
  return { status, body: { code: status * 100, message } };
}
const bodyOf = (init: RequestInit) => JSON.parse(String(init.body ?? '{}')) as Record<string, unknown>;

function route(url: string, init: RequestInit): FakeReply {
  const path = new URL(url).pathname;
  const method = init.method ?? 'GET';
  if (path === '/api/v1/user/me') return envelope({ id: 'u1', email: 'a@b.c', balance: cloud.balance });
  if (path === '/api/v1/user/subscriptions' && method === 'GET') return envelope(cloud.subs);
  if (path === '/api/v1/user/subscriptions' && method === 'POST') {
    if (cloud.grantFails) return refusal(402, cloud.grantFails);
    const planId = String(bodyOf(init).plan_id);
    cloud.balance -= 14.9;
    cloud.subs.unshift({ subscription_id: `sub_${planId}`, plan_id: planId, plan_name: `bought ${planId}`, expires_at: '2099-01-01T00:00:00Z' });
    return envelope({ subscription_id: `sub_${planId}`, balance: cloud.balance });
  }
  if (path === '/api/v1/user/redeem') {
    const code = String(bodyOf(init).code);
    if (code === 'USD-10') {
      cloud.balance += 10;
      return envelope({ type: 'BALANCE', face_value_usd: 10, new_balance: cloud.balance });
    }
    if (code === 'USD-NOBAL') {
      cloud.balance += 5;
      return envelope({ type: 'BALANCE', face_value_usd: 5 });
    }
    if (code === 'HX-WEEK') {
      cloud.subs.unshift({ subscription_id: 'sub_new', plan_id: 'plan_week_pro', plan_name: 'PRO 攻坚周卡' });
      return envelope({ type: 'PLAN', plan_name: 'PRO 攻坚周卡' });
    }
    return refusal(400, '卡密无效或已被使用，请核对后再试。');
  }
  if (path === '/api/v1/user/subscriptions/reset-quota') {
    const b = bodyOf(init);
    if (Number(b.custom_cost) > cloud.balance) return refusal(402, '钱包余额不足，请先充值');
    cloud.balance -= Number(b.custom_cost);
    return envelope({ balance: cloud.balance, message: '【5小时限额】已补满至 100%' });
  }
  if (path === '/api/v1/user/subscriptions/renew') {
    if (bodyOf(init).code !== 'RN-1') return refusal(400, '该卡密不适用于此套餐');
    return envelope({ new_expires_at: '2099-01-01T00:00:00Z', added_days: 7 });
  }
  return refusal(404, `no route ${path}`);
}

let calls: ReturnType<typeof installFakeFetch>['calls'];
const posted = (path: string) => calls.filter((c) => c.url.endsWith(path) && c.init.method === 'POST').map((c) => bodyOf(c.init));

function signedInStore(balance: number, storePlans: StorePlan[] = SAMPLE_OFFERS) {
  return createTestStore({ user: { ...GUEST, id: 'u1', email: 'a@b.c', isLoggedIn: true, balance }, storePlans });
}

const cloudOffer: StorePlan = { ...SAMPLE_OFFERS[1]!, id: 'plan_week_pro', name: 'PRO 攻坚周卡', price: '$14.90' };

beforeEach(() => {
  setStorage(new MemoryStorage());
  configureHosts({ apiBase: 'http://cloud.test' });
  saveToken('tok');
  cloud = { balance: 100, subs: [{ subscription_id: 'sub_old', plan_id: 'plan_std_4h', plan_name: 'PLUS 旗舰月卡' }] };
  alerts = [];
  vi.stubGlobal('alert', (text: string) => alerts.push(text));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  ({ calls } = installFakeFetch(route));
});

afterEach(() => {
  vi.unstubAllGlobals();
  resetHostSettings();
  setStorage(undefined);
});

describe('purchases', () => {
  it.each([
    ['sub_plan_claude37_daily', 'day', 'plan_day_pass'],
    ['sub_plan_gpt4o_weekly', 'week', 'plan_std_4h'],
    ['sub_plan_dual_monthly', 'month', 'plan_std_4h'],
    ['store_plan_boost', 'addon', 'plan_std_4h'],
    ['plan_week_pro', 'week', 'plan_week_pro'],
    ['plan_day_pass', 'day', 'plan_day_pass'],
    ['plan_image_2000', 'month', 'plan_image_2000'],
  ] as const)('offer %s (%s) asks the cloud for %s', (offerId, periodType, planId) => {
    expect(cloudPlanIdFor({ id: offerId, periodType })).toBe(planId);
  });

  it('an offer from the cloud buys its own plan, and balance and plans are the cloud\'s afterwards', async () => {
    const store = signedInStore(100, [cloudOffer]);
    expect(await purchasePlan(store, 'plan_week_pro', 'balance')).toBe(true);
    expect(posted('/api/v1/user/subscriptions')).toEqual([{ plan_id: 'plan_week_pro' }]);
    const s = store.getState();
    expect(s.user.balance).toBeCloseTo(85.1, 9);
    expect(s.plans.map((p) => p.id)).toEqual(['sub_plan_week_pro', 'sub_old']);
    expect(alerts).toEqual([]);
  });

  it('a purchase the cloud refuses adds nothing and shows the refusal', async () => {
    cloud.grantFails = '钱包余额不足 (当前 $1.00，需要 $14.90)，请先充值';
    const store = signedInStore(100, [cloudOffer]);
    await store.getState().loadUserSubscriptions();
    const before = store.getState().plans;
    expect(await purchasePlan(store, 'plan_week_pro', 'balance')).toBe(false);
    expect(store.getState().plans).toBe(before);
    expect(store.getState().user.balance).toBe(100);
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toContain('钱包余额不足 (当前 $1.00，需要 $14.90)');
  });

  it('a balance below the price is refused before asking the cloud', async () => {
    const store = signedInStore(5);
    expect(await purchasePlan(store, 'sub_plan_gpt4o_weekly', 'balance')).toBe(false);
    expect(alerts).toEqual(['钱包余额不足（当前 $5.00，需要 $7.00），请先充值。']);
    expect(calls).toHaveLength(0);
  });

  it('an unknown offer buys nothing', async () => {
    expect(await purchasePlan(signedInStore(100), 'nope', 'balance')).toBe(false);
    expect(calls).toHaveLength(0);
  });

  it('a wallet code at the checkout credits the cloud balance and keeps the buyer on the checkout', async () => {
    const store = signedInStore(5);
    expect(await purchasePlan(store, 'sub_plan_gpt4o_weekly', 'redeem', ' usd-10 '.toUpperCase())).toBe(false);
    expect(posted('/api/v1/user/redeem')).toEqual([{ code: 'USD-10' }]);
    expect(store.getState().user.balance).toBe(110);
    expect(alerts).toEqual(['🎉 已充入 $10.00！当前余额: $110.00，请切换为【钱包余额】继续结算。']);
  });

  it('a plan code at the checkout opens the plan', async () => {
    const store = signedInStore(5);
    expect(await purchasePlan(store, 'sub_plan_gpt4o_weekly', 'redeem', 'HX-WEEK')).toBe(true);
    expect(store.getState().plans.map((p) => p.id)).toEqual(['sub_new', 'sub_old']);
    expect(alerts).toEqual(['🎉 成功核销兑换码，已为您开通【PRO 攻坚周卡】！']);
  });

  it('a blank code at the checkout asks for one', async () => {
    expect(await purchasePlan(signedInStore(5), 'sub_plan_gpt4o_weekly', 'redeem', '  ')).toBe(false);
    expect(alerts).toEqual(['请输入卡密兑换码']);
  });
});

describe('codes and the wallet', () => {
  it.each([
    ['USD-10', true, 110, '🎉 成功兑换 $10.00 美金额度！当前余额: $110.00。'],
    ['USD-NOBAL', true, 105, '🎉 成功兑换 $5.00 美金额度！当前余额: $105.00。'],
    ['HX-WEEK', true, 100, '🎉 成功核销兑换码，已为您开通【PRO 攻坚周卡】！'],
    ['BAD', false, 100, '卡密无效或已被使用，请核对后再试。'],
    ['   ', false, 100, '请输入卡密兑换码'],
  ])('code %s: %s, balance %s', async (code, ok, balance, alert) => {
    const store = signedInStore(100);
    expect(await rechargeCode(store, code)).toBe(ok);
    expect(store.getState().user.balance).toBe(balance);
    expect(alerts).toEqual([alert]);
  });

  it('a wallet code without a new balance takes the balance the cloud reports', async () => {
    const store = signedInStore(3);
    await rechargeCode(store, 'USD-NOBAL');
    expect(store.getState().user.balance).toBe(105);
  });

  it('an online top-up credits nothing and says no payment method reaches the cloud', async () => {
    const store = signedInStore(100);
    expect(await rechargeBalance(store, 50, 'wechat')).toBe(false);
    expect(await rechargeBalance(store, 0, 'wechat')).toBe(false);
    expect(store.getState().user.balance).toBe(100);
    expect(calls).toHaveLength(0);
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toContain('卡密');
  });
});

describe('refills and renewals', () => {
  it('a refill sets the balance the cloud answers and reloads the plans', async () => {
    const store = signedInStore(100);
    expect(await resetPlanQuota(store, 'sub_old', '5h', 0.5)).toEqual({ success: true, message: '【5小时限额】已补满至 100%' });
    expect(posted('/reset-quota')).toEqual([{ subscription_id: 'sub_old', quota_type: '5h', custom_cost: 0.5 }]);
    expect(store.getState().user.balance).toBe(99.5);
    expect(store.getState().plans.map((p) => p.id)).toEqual(['sub_old']);
  });

  it('a refused refill gives the cloud\'s text and leaves the balance', async () => {
    const store = signedInStore(100);
    cloud.balance = 0.2;
    expect(await resetPlanQuota(store, 'sub_old', '5h', 0.5)).toEqual({ success: false, message: '钱包余额不足，请先充值' });
    expect(store.getState().user.balance).toBe(100);
  });

  it.each([
    ['RN-1', true, '续费成功！原 API Key 保持不变。'],
    ['RN-X', false, '该卡密不适用于此套餐'],
  ])('renewal with %s', async (code, ok, alert) => {
    const store = signedInStore(100);
    expect(await renewPlan(store, 'sub_old', code)).toBe(ok);
    expect(alerts).toEqual([alert]);
  });

  it('a renewal without a code only reloads', async () => {
    const store = signedInStore(100);
    expect(await renewPlan(store, 'sub_old')).toBe(true);
    expect(store.getState().plans).toHaveLength(1);
    expect(posted('/renew')).toEqual([]);
  });
});
