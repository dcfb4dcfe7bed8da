import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  emptyTrend,
  fetchLedger,
  formatExpiry,
  getUserAnalytics,
  getUserRequests,
  roundTo,
  toModelList,
  toPlan,
  toStorePlan,
  toTransaction,
  zeroKpi,
} from './mapping';
import type { WireOrder, WireSubscription } from './types';
import { configureHosts, resetHostSettings } from './settings';
import { MemoryStorage, setStorage, StorageKeys } from './storage';
import { installFakeFetch } from '../test-support';

const NOW = Date.parse('2026-03-01T04:00:00Z'); // 12:00 in Asia/Shanghai

const sub = (fields: WireSubscription): WireSubscription => ({
  subscription_id: 'sub_1',
  plan_id: 'plan_monthly',
  plan_name: 'Pro 月卡',
  api_key: 'sk-1',
  expires_at: '2026-04-01T04:00:00Z',
  ...fields,
});

describe('time zone of the test run', () => {
  it('is UTC+8', () => {
    expect(new Date(NOW).getHours()).toBe(12);
  });
});

describe('roundTo', () => {
  it.each([
    [1.005, 2, 1.01],
    [0.125, 1, 0.1],
    [99.95, 1, 100],
    [-1.005, 2, -1.01],
    [12.34567, 4, 12.3457],
  ])('%d to %d places is %d', (v, d, r) => expect(roundTo(v, d)).toBe(r));
});

describe('formatExpiry', () => {
  it.each([
    ['no end', undefined, { formatted: '2099/12/31 23:59', expired: false, daysLeft: 9999 }],
    ['empty text', '', { formatted: '2099/12/31 23:59', expired: false, daysLeft: 9999 }],
    ['a later day', '2026-03-02T16:05:00Z', { formatted: '2026/03/03 00:05', expired: false, daysLeft: 2 }],
    ['exactly one day', '2026-03-02T04:00:00Z', { formatted: '2026/03/02 12:00', expired: false, daysLeft: 1 }],
    ['one second ago', '2026-03-01T03:59:59Z', { formatted: '2026/03/01 11:59', expired: true, daysLeft: 0 }],
    ['now', '2026-03-01T04:00:00Z', { formatted: '2026/03/01 12:00', expired: true, daysLeft: 0 }],
    ['not a date', 'soon', { formatted: '-', expired: false, daysLeft: 0 }],
  ])('%s', (_n, input, expected) => {
    const r = formatExpiry(input, NOW);
    expect({ formatted: r.formatted, expired: r.expired, daysLeft: r.daysLeft }).toEqual(expected);
    expect(r.rawFormatted).toBe(r.formatted);
  });
});

describe('toModelList', () => {
  it.each([[undefined], [null], [[]], [['', 7]]])('fills in no catalogue models when the service sent none (%j)', (ids) => {
    expect(toModelList(ids as string[])).toEqual([]);
  });

  it('uses the catalogue and guesses providers for unknown ids, keeping order', () => {
    expect(toModelList(['deepseek-x', 'claude-next', 'gemini-3.8-flash', 'my-model'])).toEqual([
      { id: 'deepseek-x', name: 'deepseek-x', provider: 'DeepSeek', contextWindow: '128k', status: 'idle' },
      { id: 'claude-next', name: 'claude-next', provider: 'Anthropic', contextWindow: '128k', status: 'idle' },
      { id: 'gemini-3.8-flash', name: 'Gemini 3.8 Flash', provider: 'Google', contextWindow: '1M', status: 'idle' },
      { id: 'my-model', name: 'my-model', provider: 'OpenAI', contextWindow: '128k', status: 'idle' },
    ]);
  });
});

describe('toPlan: 5-hour window', () => {
  it.each([
    ['a quarter used by money', { window_quota_usd: 8, consumed_usd: 2 }, 25, 75],
    ['a cent used', { window_quota_usd: 8, consumed_usd: 0.01 }, 0.1, 99.9],
    ['nothing used', { window_quota_usd: 8, consumed_usd: 0 }, 0, 100],
    ['overdrawn', { window_quota_usd: 8, consumed_usd: 9 }, 112.5, 0],
    ['nearly all used', { window_quota_usd: 8, consumed_usd: 7.999 }, 100, 0],
    ['by tokens, default size', { consumed_tokens: 1_000_000 }, 5, 95],
    ['by tokens, window size 0', { window_quota_tokens: 0, consumed_tokens: 2_000_000 }, 10, 90],
    ['service percentages win', { remaining_percent: 42, quota_utilization_percent: 58, window_quota_usd: 8, consumed_usd: 1 }, 58, 42],
    ['one percentage is not enough', { remaining_percent: 42, window_quota_usd: 8, consumed_usd: 4 }, 50, 50],
  ])('%s', (_n, fields, used, remaining) => {
    const p = toPlan(sub(fields), true, 'a@b.c', NOW);
    expect(p.sliding5hQuota.usedPercent).toBe(used);
    expect(p.sliding5hQuota.percent).toBe(remaining);
    expect(p.rollingQuotaPercent).toBe(remaining);
  });

  it.each([
    ['reset time ahead', { window_resets_at: '2026-03-01T04:01:30Z', consumed_tokens: 5 }, 90],
    ['reset time passed', { window_resets_at: '2026-03-01T03:00:00Z', consumed_tokens: 5 }, 0],
    ['countdown sent', { reset_countdown_seconds: 77, consumed_tokens: 5 }, 77],
    ['use without countdown', { consumed_tokens: 5 }, 18000],
    ['no use', {}, 0],
  ])('countdown: %s', (_n, fields, seconds) => {
    const p = toPlan(sub(fields), true, '', NOW);
    expect(p.sliding5hQuota.resetCountdownSeconds).toBe(seconds);
    expect(p.resetCountdownSeconds).toBe(seconds);
  });

  it.each([
    ['day default', { plan_id: 'plan_day_pass', consumed_usd: 1 }, 4, 3],
    ['week default', { plan_id: 'plan_week', consumed_usd: 1.23456 }, 6, 4.7654],
    ['month default', { consumed_usd: 10 }, 8, 0],
    ['sent remainder', { window_quota_usd: 10, consumed_usd: 1, remaining_usd: 5 }, 10, 5],
  ])('5-hour money: %s', (_n, fields, quota, remaining) => {
    const bar = toPlan(sub(fields), true, '', NOW).sliding5hQuota;
    expect(bar.quotaUsd).toBe(quota);
    expect(bar.remainingUsd).toBe(remaining);
  });
});

describe('toPlan: period, badge, modality', () => {
  it.each([
    ['天 beats week id', { plan_id: 'plan_week_x', plan_name: '三天体验' }, 'day', 'DAILY 极速'],
    ['日 in name', { plan_id: 'p', plan_name: '日卡' }, 'day', 'DAILY 极速'],
    ['week id', { plan_id: 'plan_week', plan_name: 'Sprint' }, 'week', 'PRO 攻坚'],
    ['周 in name', { plan_id: 'p', plan_name: '攻坚周卡' }, 'week', 'PRO 攻坚'],
    ['otherwise month', { plan_id: 'p', plan_name: 'Pro' }, 'month', 'PLUS 旗舰'],
  ])('%s', (_n, fields, period, badge) => {
    const p = toPlan(sub(fields), false, '', NOW);
    expect(p.periodType).toBe(period);
    expect(p.tagLabel).toBe(badge);
    expect(p.weeklyQuota !== undefined).toBe(period !== 'day');
    expect(p.monthlyQuota !== undefined).toBe(period === 'month');
  });

  it('takes a sent badge', () => {
    expect(toPlan(sub({ tag_label: 'VIP' }), false, '', NOW).tagLabel).toBe('VIP');
  });

  it.each([
    ['sent modality', { modality: 'video' }, 'video', null, 2000],
    ['生图 name', { plan_name: 'GPT 生图套餐', credits_used: 30 }, 'image', 2000, 1970],
    ['Image name', { plan_name: 'Pro IMAGE pack' }, 'image', null, 2000],
    ['credits sent', { plan_name: '图片包', credits_quota: 500, credits_used: 20, credits_remaining: 470 }, 'image', 500, 470],
    ['text plan', { plan_name: 'Pro' }, 'text', null, 2000],
  ])('%s', (_n, fields, modality, quota, remaining) => {
    const p = toPlan(sub(fields), false, '', NOW);
    expect(p.modality).toBe(modality);
    expect(p.creditsQuota).toBe(quota);
    expect(p.creditsRemaining).toBe(remaining);
    expect(p.perRequestCredits).toBe(1);
  });
});

describe('toPlan: weekly and monthly bars', () => {
  it('caps a week plan by its period budget', () => {
    const p = toPlan(
      sub({ plan_id: 'plan_week', weekly_quota_usd: 50, cycle_quota_usd: 40, cycle_consumed_usd: 30 }),
      true,
      '',
      NOW,
    );
    expect(p.weeklyQuota).toMatchObject({ quotaUsd: 40, consumedUsd: 30, remainingUsd: 10, percent: 25, usedPercent: 75 });
    expect(p.weeklyQuota?.maxTokens).toBe(70_000_000);
    expect(p.weeklyQuota?.usedTokens).toBe(52_500_000);
  });

  it('raises a week plan’s use when the period budget is nearly spent', () => {
    const p = toPlan(
      sub({ plan_id: 'plan_week', weekly_quota_usd: 50, weekly_consumed_usd: 5, cycle_quota_usd: 40, cycle_consumed_usd: 38 }),
      true,
      '',
      NOW,
    );
    expect(p.weeklyQuota).toMatchObject({ quotaUsd: 40, consumedUsd: 38, remainingUsd: 2, percent: 5 });
  });

  it.each([
    ['week, nothing sent', { plan_id: 'plan_week', consumed_usd: 5 }, 50, 5, 90],
    ['week, cycle quota as limit', { plan_id: 'plan_week', cycle_quota_usd: 30 }, 30, 0, 100],
    ['month, default limit', { consumed_usd: 6 }, 60, 6, 90],
    ['month, weekly use sent', { weekly_quota_usd: 100, weekly_consumed_usd: 150 }, 100, 100, 0],
  ])('%s', (_n, fields, limit, consumed, percent) => {
    const w = toPlan(sub(fields), true, '', NOW).weeklyQuota;
    expect(w).toMatchObject({ quotaUsd: limit, consumedUsd: consumed, percent });
    expect(w?.usedTokens).toBe(consumed === 0 ? 0 : Math.round((consumed / limit) * 70_000_000));
  });

  it.each([
    ['pool of 30 or less is 200', { cycle_quota_usd: 20, cycle_consumed_usd: 50 }, 200, 50, 75],
    ['missing pool is 200', { consumed_usd: 10 }, 200, 10, 95],
    ['own pool', { cycle_quota_usd: 100, cycle_consumed_usd: 250 }, 100, 100, 0],
  ])('monthly: %s', (_n, fields, pool, consumed, percent) => {
    const m = toPlan(sub(fields), true, '', NOW).monthlyQuota;
    expect(m).toMatchObject({ quotaUsd: pool, consumedUsd: consumed, percent, maxTokens: 240_000_000 });
  });

  it('counts the weekly countdown from the reset time', () => {
    const w = toPlan(sub({ weekly_resets_at: '2026-03-01T05:00:00Z' }), true, '', NOW).weeklyQuota;
    expect(w?.resetCountdownSeconds).toBe(3600);
    expect(w?.weeklyResetsAt).toBe('2026-03-01T05:00:00Z');
  });
});

describe('toPlan: record', () => {
  it('fills every field with its default', () => {
    const p = toPlan({}, false, 'me@x.io', NOW);
    expect(p).toMatchObject({
      id: '',
      planName: 'Dedicated Plan',
      tier: 'PRO_5H',
      status: 'ACTIVE',
      isExpired: false,
      expireTimeFormatted: '2099/12/31 23:59',
      expireDaysLeft: 9999,
      accountEmail: 'me@x.io',
      teamName: 'Dedicated High-Availability Route',
      totalTodayRequests: 0,
      nodeCount: 0,
      maxTokensInWindow: 20_000_000,
    });
    expect(p.supportedModels).toHaveLength(0);
  });

  it('marks an ended subscription expired whatever its status', () => {
    const p = toPlan(sub({ status: 'ACTIVE', expires_at: '2026-03-01T03:59:59Z' }), true, '', NOW);
    expect(p.status).toBe('EXPIRED');
    expect(p.expireDaysLeft).toBe(0);
  });

  it('does not count an unreadable end time as expired', () => {
    const p = toPlan(sub({ status: 'ACTIVE', expires_at: 'garbage' }), true, '', NOW);
    expect(p).toMatchObject({ status: 'ACTIVE', isExpired: false, expireTimeFormatted: '-' });
  });
});

describe('toStorePlan', () => {
  it.each([
    [{ billing_cycle: 'daily' }, 'day', '/ day', '极速体验', 'Daily Pass', false],
    [{ billing_cycle: 'Weekly' }, 'week', '/ week', '攻坚周卡', 'Weekly Sprint', false],
    [{ billing_cycle: 'QUARTERLY' }, 'month', '/ month', '热门推荐', 'Popular', true],
    [{ duration_days: 1 }, 'day', '/ day', '极速体验', 'Daily Pass', false],
    [{ duration_days: 7 }, 'week', '/ week', '攻坚周卡', 'Weekly Sprint', false],
    [{ duration_days: 30 }, 'month', '/ month', '热门推荐', 'Popular', true],
    [{}, 'month', '/ month', '热门推荐', 'Popular', true],
  ])('%j', (fields, period, periodText, badge, badgeEn, recommended) => {
    const s = toStorePlan({ id: 'p', name: '标准', ...fields });
    expect([s.periodType, s.category, s.period, s.badge, s.badge_en, s.recommended]).toEqual([
      period,
      period,
      periodText,
      badge,
      badgeEn,
      recommended,
    ]);
  });

  it('builds the default texts from the model ids', () => {
    const s = toStorePlan({ id: 'p', name: '标准', name_en: 'Standard', price: 7, allowed_model_ids: ['a', 'b'] });
    expect(s.price).toBe('$7.00');
    expect(s.tier).toBe('PRO_5H');
    expect(s.features[1]).toBe('覆盖 a / b');
    expect(s.features_en[1]).toBe('Covers a / b');
    expect(s.features).toHaveLength(4);
    expect(s.desc).toBe('标准 - 极速直连专线，充沛滑动配额保障。');
    expect(s.desc_en).toBe('Standard - High-availability dedicated route with dynamic rolling quota.');
    // without a model list from the service, no line names models it did not send
    const bare = toStorePlan({ name: 'x' });
    expect([...bare.features, ...bare.features_en].filter((line) => /覆盖|Covers|GPT|Claude|DeepSeek/.test(line))).toEqual([]);
  });

  it.each([
    [{ plan_type: 'GEEK_4H' }, 'UNLIMITED'],
    [{ tier: 'UNLIMITED' }, 'UNLIMITED'],
    [{ tier: 'PRO' }, 'PRO_5H'],
  ])('tier of %j', (fields, tier) => expect(toStorePlan(fields).tier).toBe(tier));
});

describe('toTransaction', () => {
  it.each([
    ['RECHARGE_BALANCE', 10, 12, 'WALLET_RECHARGE', 10],
    ['RECHARGE_BALANCE', 0, 12, 'WALLET_RECHARGE', 12],
    ['REDEEM_BALANCE', 3, 5, 'REDEEM_CODE', 5],
    ['BALANCE_SUBSCRIBE', 3, 20, 'PLAN_PURCHASE', -20],
    ['DIRECT_SUBSCRIBE', 18, 20, 'PLAN_PURCHASE', -18],
    ['DIRECT_SUBSCRIBE', 0, -20, 'PLAN_PURCHASE', -20],
    ['VOUCHER_SUBSCRIBE', 18, 20, 'REDEEM_CODE', 0],
    ['SOMETHING_NEW', 0, 9, 'PLAN_PURCHASE', -9],
  ])('%s paid %d nominal %d', (orderType, paid, nominal, type, amount) => {
    const tx = toTransaction({ order_type: orderType, actual_paid_usd: paid, nominal_amount_usd: nominal });
    expect([tx.type, tx.amount]).toEqual([type, amount]);
  });

  it.each([
    [{}, null],
    [{ balance_after_usd: null }, null],
    [{ balance_after_usd: 'n/a' }, null],
    [{ balance_after_usd: 12.5 }, 12.5],
    [{ balance_after_usd: '0' }, 0],
  ])('the balance after a row is the service\'s own figure for it (%j), never the current balance', (fields, after) => {
    expect(toTransaction({ order_type: 'RECHARGE_BALANCE', ...fields } as WireOrder).balanceAfter).toBe(after);
  });

  it.each([
    [{ payment_method_label: '余额', voucher_code: 'AB', channel_name: '渠道A' }, '[余额] Code: AB (渠道A)'],
    [{ payment_method_label: '余额', channel_name: '官网直营' }, '[余额]'],
    [{ channel_name: 'Direct', title: '购买月卡' }, '购买月卡'],
    [{ voucher_code: 'X1' }, ' Code: X1'],
    [{}, ''],
  ])('details of %j', (fields, details) => {
    expect(toTransaction(fields as WireOrder).details).toBe(details);
  });

  it('formats local time and marks refunds failed without changing the amount', () => {
    const tx = toTransaction({ created_at: '2026-03-01T04:05:06Z', status: 'REFUNDED', order_type: 'BALANCE_SUBSCRIBE', nominal_amount_usd: 7, plan_name: 'Pro' });
    expect(tx).toMatchObject({ timeFormatted: '2026-03-01 12:05:06', status: 'FAILED', amount: -7, planName: 'Pro', timestamp: '2026-03-01T04:05:06Z' });
    expect(toTransaction({ created_at: 'nope' }).timeFormatted).toBe('-');
    expect(toTransaction({})).toMatchObject({ timeFormatted: '-', status: 'SUCCESS' });
  });
});

describe('fetch wrappers', () => {
  let store: MemoryStorage;
  beforeEach(() => {
    store = new MemoryStorage();
    setStorage(store);
    configureHosts({ apiBase: '', hubApiBase: '', primaryApiHost: 'https://api.relay.test', hubHost: '', serviceDomain: 'relay.test' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    setStorage(undefined);
    resetHostSettings();
    vi.unstubAllGlobals();
  });

  it('return empty results without a request when signed out', async () => {
    const { calls } = installFakeFetch(() => ({ body: {} }));
    expect(await fetchLedger(undefined)).toEqual({ rows: [], metrics: expect.objectContaining({ totalOrdersCount: 0 }), total: 0 });
    expect(await getUserAnalytics()).toEqual({ kpi: zeroKpi(), hourlyTrend: emptyTrend() });
    expect(await getUserRequests()).toEqual({ total: 0, logs: [] });
    expect(calls).toHaveLength(0);
  });

  it('convert the ledger and fall back quietly on failure', async () => {
    store.setItem(StorageKeys.token, 't');
    installFakeFetch(() => ({ body: { data: { transactions: [{ id: 'o1', order_type: 'REDEEM_BALANCE', nominal_amount_usd: 5 }] } } }));
    const page = await fetchLedger({ orderType: 'ALL' });
    expect(page.rows).toHaveLength(1);
    expect(page.rows[0]).toMatchObject({ id: 'o1', type: 'REDEEM_CODE', amount: 5, balanceAfter: null });
    expect(page.total).toBe(1);
    expect(page.metrics.totalExpensesUsd).toBe(0);

    installFakeFetch(() => ({ status: 500, body: { message: 'boom' } }));
    expect(await fetchLedger(undefined)).toMatchObject({ rows: [], total: 0 });
    expect(console.error).toHaveBeenCalledWith('获取个人资金流水失败，已平滑降级:', expect.any(Error));
  });

  it('read statistics with defaults and keep only a 24-point trend', async () => {
    store.setItem(StorageKeys.token, 't');
    const trend = (n: number) => Array.from({ length: n }, (_, i) => ({ hour: `${i}:00`, requests: i }));
    installFakeFetch(() => ({ body: { data: { kpi: { totalRequests: 3, requestsDetail: { success: 2 } }, hourlyTrend: trend(23) } } }));
    let a = await getUserAnalytics('7d');
    expect(a.kpi.totalRequests).toBe(3);
    expect(a.kpi.requestsDetail).toEqual({ success: 2, failed: 0, cancelled: 0, upstreamFailed: 0, streamUnfinished: 0 });
    expect(a.kpi.successRatePercent).toBe(100);
    expect('cacheHitRatePercent' in a.kpi).toBe(false);
    expect(a.hourlyTrend).toEqual(emptyTrend());
    expect(a.hourlyTrend[23].hour).toBe('23:00');

    installFakeFetch(() => ({ body: { data: { kpi: { successRatePercent: 97.5, cacheHitRatePercent: 12 }, hourlyTrend: trend(24) } } }));
    a = await getUserAnalytics();
    expect(a.kpi.successRatePercent).toBe(97.5);
    expect(a.kpi.cacheHitRatePercent).toBe(12);
    expect(a.hourlyTrend[5]).toEqual({ hour: '5:00', requests: 5, tokens: 0, latencyMs: 0 });

    installFakeFetch(() => ({ body: { data: {} } }));
    expect((await getUserAnalytics()).kpi).toEqual(zeroKpi());
  });

  it('fill request log defaults and compute the cache hit rate', async () => {
    store.setItem(StorageKeys.token, 't');
    installFakeFetch(() => ({
      body: {
        data: {
          logs: [
            {},
            { id: 'r2', createdAt: '2026-03-01T04:00:00Z', cachedTokens: 30, inputTokens: 90, isStream: false },
            { id: 'r3', timestamp: 5, cachedTokens: 500, inputTokens: 100, cacheHitRate: 7 },
            { id: 'r4', cachedTokens: 500, inputTokens: 100 },
          ],
        },
      },
    }));
    const { total, logs } = await getUserRequests();
    expect(total).toBe(4);
    expect(logs[0]).toMatchObject({
      time: '12:00:00',
      planName: '标准套餐',
      planTier: 'PRO_5H',
      model: 'gpt-6-astra',
      statusCode: 200,
      statusText: 'OK',
      isStream: true,
    });
    expect(logs[0].id).toMatch(/^req_[0-9a-z]{6}$/);
    expect(logs[0].date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect('cacheHitRate' in logs[0]).toBe(false);
    expect(logs[1]).toMatchObject({ timestamp: NOW, cacheHitRate: 33.3, isStream: false });
    expect(logs[2]).toMatchObject({ timestamp: 5, cacheHitRate: 7 });
    expect(logs[3].cacheHitRate).toBe(100);

    installFakeFetch(() => ({ body: { data: { logs: 'nope', total: 9 } } }));
    expect(await getUserRequests()).toEqual({ total: 0, logs: [] });
  });
});
