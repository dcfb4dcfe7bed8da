// The one-second tick moves the 5-hour countdown line and re-renders nothing else of the card.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toPlan } from '../../api/mapping';
import { MemoryStorage, setStorage } from '../../api/storage';
import type { WireSubscription } from '../../api/types';
import { loadLocale, resetI18nForTests, setLocale } from '../../i18n';
import { advanceRenderClock, countdownEnds } from '../../store/clock';
import * as formulas from './formulas';
import PlansView from './PlansView';
import { createTestStore, GUEST } from './testStore';
import { TestStoreProvider } from './TestStoreProvider';

vi.mock('./formulas', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./formulas')>();
  return { ...actual, quotaRows: vi.fn(actual.quotaRows) };
});

const month: WireSubscription = {
  subscription_id: 'sub_month', plan_id: 'plan_std_4h', plan_name: 'PLUS 旗舰月卡', api_key: 'sk-vn-demo-key-0001', expires_at: '2099-01-01T00:00:00Z',
  window_quota_usd: 8, consumed_usd: 2, reset_countdown_seconds: 3661, weekly_quota_usd: 60, weekly_consumed_usd: 18.4, cycle_quota_usd: 200, cycle_consumed_usd: 80,
};

beforeEach(async () => {
  setStorage(new MemoryStorage());
  resetI18nForTests();
  await loadLocale('zh-CN');
  setLocale('zh-CN');
  vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('offline'))));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setStorage(undefined);
});

describe('plan card and the tick', () => {
  it('a tick changes the 5-hour countdown text without rendering the card again', () => {
    const now = Date.now();
    advanceRenderClock(now);
    const plans = [toPlan(month, true, 'a', now)];
    const store = createTestStore({ user: { ...GUEST, isLoggedIn: true }, plans, defaultPlanId: 'sub_month', countdownEnds: countdownEnds(plans, now) });
    render(
      <TestStoreProvider store={store}>
        <PlansView />
      </TestStoreProvider>,
    );
    const row = () => screen.getByTestId('quota-row-5h').querySelector('[data-testid="quota-countdown"]')?.textContent ?? '';
    expect(row()).toBe('下次重置: 1h 1m 01s');
    const cardRenders = vi.mocked(formulas.quotaRows).mock.calls.length;

    for (const [second, text] of [
      [1, '下次重置: 1h 1m 00s'],
      [2, '下次重置: 1h 0m 59s'],
      [3661, ''],
    ] as const) {
      act(() => advanceRenderClock(now + second * 1000));
      expect(row()).toBe(text);
    }
    expect(vi.mocked(formulas.quotaRows).mock.calls.length).toBe(cardRenders);
  });
});
