// A failure that carries no text of its own (an empty Error, a bare object) still reads in the
// page's language in the alert that reports it.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage } from '../api/storage';
import { loadLocale, resetI18nForTests, setLocale } from '../i18n';
import { createTestStore, GUEST, SAMPLE_OFFERS } from '../views/plans/testStore';
import { setAlertSink } from './alerts';
import { purchasePlan } from './money';
import { quickGrantTrialPlan, resetPlanApiKey } from './plans';

vi.mock('../api/endpoints', async (importOriginal) => {
  const real = await importOriginal<typeof import('../api/endpoints')>();
  return {
    ...real,
    resetSubscriptionKey: () => Promise.reject(new Error('')),
    grantSubscription: () => Promise.reject({}),
  };
});

let alerts: string[] = [];
beforeAll(async () => {
  resetI18nForTests();
  await Promise.all([loadLocale('en-US'), loadLocale('zh-TW')]);
});
afterAll(() => setLocale('zh-CN'));
beforeEach(() => {
  setStorage(new MemoryStorage());
  alerts = [];
  setAlertSink((text) => alerts.push(text));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  setAlertSink();
  setStorage(undefined);
  vi.restoreAllMocks();
});

const store = () => createTestStore({ user: { ...GUEST, id: 'u1', email: 'a@b.c', isLoggedIn: true, balance: 1000 }, storePlans: SAMPLE_OFFERS });

describe('alerts for failures without a text', () => {
  it.each([
    ['zh-CN', ['重置 API Key 失败: 未知原因', '开通体验套餐失败: 未知原因', '购买失败: 未知原因']],
    ['en-US', ['Failed to reset API Key: unknown reason', 'Failed to activate the trial plan: unknown reason', 'Purchase failed: unknown reason']],
    ['zh-TW', ['重設 API Key 失敗: 未知原因', '開通體驗方案失敗: 未知原因', '購買失敗: 未知原因']],
  ])('%s', async (locale, expected) => {
    setLocale(locale);
    const api = store();
    expect(await resetPlanApiKey(api, 'p1')).toBeNull();
    expect(await quickGrantTrialPlan(api)).toBe(false);
    expect(await purchasePlan(api, SAMPLE_OFFERS[0]!.id, 'balance')).toBe(false);
    expect(alerts).toEqual(expected);
  });
});
