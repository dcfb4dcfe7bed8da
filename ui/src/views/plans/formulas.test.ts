import { describe, expect, it } from 'vitest';
import { toPlan } from '../../api/mapping';
import type { Plan } from '../../api/records';
import type { WireSubscription } from '../../api/types';
import {
  apiKeyDaysLeft,
  cardKeyMask,
  countdownText,
  creditPanel,
  durationText,
  endLine,
  endLineText,
  gatewayKeyMask,
  isImagePlan,
  money,
  quotaRows,
  refillAvailable,
  refillQuote,
  resetDateText,
  shortKey,
  thousands,
  usedUpText,
} from './formulas';

const NOW = Date.parse('2026-12-15T12:00:00+08:00');
const plan = (sub: WireSubscription): Plan => toPlan({ subscription_id: 's1', expires_at: '2026-12-30T12:00:00+08:00', ...sub }, true, 'a@b.c', NOW);

describe('countdown texts', () => {
  it.each([
    [90061, '1天 1h 1m'],
    [3599, '59m 59s'],
    [61, '1m 01s'],
    [3661, '1h 1m 01s'],
    [86400, '1天 0h 0m'],
    [5, '0m 05s'],
    [0, ''],
    [-3, ''],
    [NaN, ''],
    [undefined, ''],
  ])('%s seconds read "%s"', (seconds, text) => {
    expect(durationText(seconds as number)).toBe(text);
  });

  it.each([
    ['2026-12-16T09:05:00+08:00', '12/16 09:05'],
    ['2027-01-02T00:00:00Z', '01/02 08:00'],
    ['', ''],
    [null, ''],
    ['not a date', ''],
  ])('reset time %s reads "%s" in local time', (at, text) => {
    expect(resetDateText(at)).toBe(text);
  });

  it.each([
    [3661, '2026-12-16T09:05:00+08:00', 75, '下次重置: 1h 1m 01s (12/16 09:05)'],
    [3661, '2026-12-16T09:05:00+08:00', 100, '下次刷新: 1h 1m 01s (12/16 09:05)'],
    [61, null, 40, '下次重置: 1m 01s'],
    [61, null, 100, '下次刷新: 1m 01s'],
    [0, '2026-12-16T09:05:00+08:00', 40, '下次刷新: 12/16 09:05'],
    [0, null, 40, ''],
  ])('row countdown of %s s, %s, %s %% reads "%s"', (s, at, percent, text) => {
    expect(countdownText(s, at, percent)).toBe(text);
  });
});

describe('plan card rules', () => {
  it.each([
    [{ modality: 'image', planName: 'x', id: 'a' }, true],
    [{ modality: 'text', planName: 'GPT-Image Pack', id: 'a' }, true],
    [{ modality: 'text', planName: '生图套餐', id: 'a' }, true],
    [{ modality: 'text', planName: '图片包', id: 'a' }, true],
    [{ modality: 'text', planName: 'x', id: 'sub_image_1' }, true],
    [{ modality: 'text', planName: 'PLUS 旗舰月卡', id: 'sub_1' }, false],
  ])('%o is an image plan: %s', (p, image) => {
    expect(isImagePlan(p)).toBe(image);
  });

  it.each([
    [{ expireDaysLeft: 9999, expireTimeFormatted: '2099/12/31 23:59', rawExpireTimeFormatted: '2099/12/31 23:59', isExpired: false }, '长期有效'],
    [{ expireDaysLeft: 3, expireTimeFormatted: '', rawExpireTimeFormatted: '', isExpired: false }, '长期有效'],
    [{ expireDaysLeft: 15, expireTimeFormatted: '2026/12/30 12:00', rawExpireTimeFormatted: '2026/12/30 12:00', isExpired: false }, '到期: 2026/12/30 12:00 (15天)'],
    [{ expireDaysLeft: 15, expireTimeFormatted: '2026/12/30 12:00', rawExpireTimeFormatted: '', isExpired: false }, '到期: 2026/12/30 (15天)'],
    [{ expireDaysLeft: 0, expireTimeFormatted: '2026/12/12 12:00', rawExpireTimeFormatted: '2026/12/12 12:00', isExpired: true }, '到期: 2026/12/12 12:00 (已过期)'],
  ])('end line of %o reads "%s"', (p, text) => {
    expect(endLineText(endLine(p))).toBe(text);
  });

  it('a month plan shows three rows with refills where below 100 %', () => {
    const rows = quotaRows(
      plan({
        plan_id: 'plan_std_4h', plan_name: 'PLUS 旗舰月卡', window_quota_usd: 8, consumed_usd: 2, reset_countdown_seconds: 3661,
        weekly_quota_usd: 60, weekly_consumed_usd: 18.4, weekly_reset_countdown_seconds: 90061, cycle_quota_usd: 200, cycle_consumed_usd: 63.2,
      }),
    );
    expect(rows.map((r) => [r.title, r.percent, r.usedPercent, r.refill, r.countdown])).toEqual([
      ['5小时会话额度', 75, 25, '5h', '下次重置: 1h 1m 01s'],
      ['周度模型总额度', 69, 31, 'week', '下次重置: 1天 1h 1m'],
      ['月度模型总额度', 68, 32, 'month', ''],
    ]);
  });

  it('a week plan with its weekly quota used up offers no refill and says so', () => {
    const rows = quotaRows(
      plan({ plan_id: 'plan_week_pro', plan_name: 'PRO 攻坚周卡', window_quota_usd: 6, consumed_usd: 3, weekly_quota_usd: 50, weekly_consumed_usd: 50, weekly_reset_countdown_seconds: 600 }),
    );
    expect(rows.map((r) => r.key)).toEqual(['5h', 'week']);
    expect(rows.map((r) => r.refill)).toEqual([null, null]);
    expect(rows[1]!.percent).toBe(0);
    expect(rows[1]!.countdown).toBe(usedUpText());
  });

  it('a week plan never offers a weekly refill', () => {
    const rows = quotaRows(plan({ plan_id: 'plan_week_pro', plan_name: 'PRO 攻坚周卡', window_quota_usd: 6, consumed_usd: 3, weekly_quota_usd: 50, weekly_consumed_usd: 10 }));
    expect(rows.map((r) => r.refill)).toEqual(['5h', null]);
  });

  it('an expired plan draws empty bars and offers no refill', () => {
    const rows = quotaRows(
      plan({ plan_id: 'plan_std_4h', plan_name: 'PLUS 旗舰月卡', expires_at: '2026-12-12T12:00:00+08:00', window_quota_usd: 8, consumed_usd: 2, weekly_quota_usd: 60, weekly_consumed_usd: 10, cycle_quota_usd: 200, cycle_consumed_usd: 10 }),
    );
    expect(rows.map((r) => [r.barPercent, r.refill])).toEqual([[0, null], [0, null], [0, null]]);
    expect(rows[0]!.percent).toBe(75);
  });

  it('a day plan shows only the 5-hour row', () => {
    expect(quotaRows(plan({ plan_id: 'plan_day_pass', plan_name: 'DAILY 极速天卡', window_quota_usd: 4, consumed_usd: 0 })).map((r) => [r.key, r.percent, r.refill])).toEqual([['5h', 100, null]]);
  });

  it.each([
    [{ creditsQuota: 2000, creditsUsed: 137, perRequestCredits: 1 }, { quota: 2000, used: 137, available: 1863, share: 93, perRequest: 1 }],
    [{ creditsQuota: null, creditsUsed: 0, perRequestCredits: 0 }, { quota: 2000, used: 0, available: 2000, share: 100, perRequest: 1 }],
    [{ creditsQuota: 100, creditsUsed: 150, perRequestCredits: 2 }, { quota: 100, used: 150, available: 0, share: 0, perRequest: 2 }],
  ])('credit panel of %o', (p, panel) => {
    expect(creditPanel(p)).toEqual(panel);
  });

  it.each([[1863, '1,863'], [1234567, '1,234,567'], [12, '12']])('%s with thousands separators is %s', (n, text) => {
    expect(thousands(n)).toBe(text);
  });
});

describe('refill cost', () => {
  it.each([
    // type, available, balance → deficit, cost, enough, balance after
    ['5h', 75, 10, 25, 0.5, true, 9.5],
    ['month', 40, 100, 60, 15, true, 85],
    ['week', 69.3, 20, 30.7, 2.46, true, 17.54],
    ['5h', 100, 10, 0, 0.5, true, 9.5],
    ['5h', 75, 0.3, 25, 0.5, false, 0.3],
    ['month', 0, 25, 100, 25, true, 0],
    ['week', 66.7, 5, 33.3, 2.66, true, 2.34],
  ] as const)('%s at %s %% with $%s: deficit %s, cost %s', (type, available, balance, deficit, cost, enough, after) => {
    const q = refillQuote(type, available, balance);
    expect(q.deficit).toBeCloseTo(deficit, 9);
    expect([q.cost, q.enough, q.balanceAfter]).toEqual([cost, enough, after]);
  });

  it('takes the unrounded percent of the row it fills, 100 without a bar', () => {
    const p = plan({ plan_id: 'plan_week_pro', plan_name: 'PRO 攻坚周卡', window_quota_usd: 6, consumed_usd: 4.5 });
    expect(refillAvailable(p, '5h')).toBe(25);
    expect(refillAvailable({ ...p, weeklyQuota: undefined }, 'week')).toBe(100);
    expect(refillAvailable(p, 'month')).toBe(100);
  });
});

describe('money and keys', () => {
  it.each([
    [2.675, '2.68'],
    [1.005, '1.01'],
    [1.15 * 100, '115.00'],
    [8 * 0.333, '2.66'],
    [0, '0.00'],
    [-0.001, '0.00'],
    [128.5, '128.50'],
    [NaN, '0.00'],
  ])('%s dollars show as %s', (n, text) => {
    expect(money(n)).toBe(text);
  });

  it.each([
    ['sk-vn-demo-key-0001', 'sk-vn-demo-key' + '•'.repeat(24), 'sk-vn-demo' + '•'.repeat(12), 'sk-vn-demo...'],
    ['short', 'short' + '•'.repeat(24), 'short' + '•'.repeat(12), 'short...'],
  ])('masks of %s', (key, card, gateway, short) => {
    expect([cardKeyMask(key), gatewayKeyMask(key), shortKey(key)]).toEqual([card, gateway, short]);
  });

  it.each([
    ['2026/12/30 12:00', 15],
    ['2026/12/15 12:00:01', 1],
    ['2026/12/12 12:00', 0],
    ['', null],
    ['-', null],
  ])('API key modal: %s leaves %s days', (text, days) => {
    expect(apiKeyDaysLeft(text, NOW)).toBe(days);
  });
});
