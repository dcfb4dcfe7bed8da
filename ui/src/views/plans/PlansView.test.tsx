import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toPlan } from '../../api/mapping';
import { MemoryStorage, setStorage } from '../../api/storage';
import type { WireSubscription } from '../../api/types';
import { loadLocale, resetI18nForTests, setLocale } from '../../i18n';
import { advanceRenderClock, countdownEnds } from '../../store/clock';
import type { AppState } from '../../store/types';
import ShopView from '../shop/ShopView';
import WalletView from '../shop/WalletView';
import PlanOverlays from './PlanOverlays';
import PlansView from './PlansView';
import { createTestStore, GUEST, SAMPLE_OFFERS, type TestStore } from './testStore';
import { TestStoreProvider } from './TestStoreProvider';
import { OPEN_IMAGE_GUIDE_EVENT } from './ui';

const month: WireSubscription = {
  subscription_id: 'sub_month', plan_id: 'plan_std_4h', plan_name: 'PLUS 旗舰月卡', api_key: 'sk-vn-demo-key-0001', expires_at: '2099-01-01T00:00:00Z',
  window_quota_usd: 8, consumed_usd: 2, reset_countdown_seconds: 3661, weekly_quota_usd: 60, weekly_consumed_usd: 18.4, cycle_quota_usd: 200, cycle_consumed_usd: 80,
  allowed_model_ids: ['gpt-6-sol', 'claude-sonnet-5'],
};
const image: WireSubscription = { subscription_id: 'sub_img', plan_id: 'plan_image_2000', plan_name: 'GPT-Image 生图套餐', modality: 'image', credits_quota: 2000, credits_used: 137, api_key: 'sk-img' };
const expiredWeek: WireSubscription = { subscription_id: 'sub_old', plan_id: 'plan_week_pro', plan_name: 'PRO 攻坚周卡 (旧)', expires_at: '2020-01-01T00:00:00Z', window_quota_usd: 6, consumed_usd: 1 };

function mount(view: React.ReactElement, patch: Partial<AppState>): TestStore {
  // the countdowns are read at the render clock's time: start both at the same instant
  const now = Date.now();
  advanceRenderClock(now);
  const ends = countdownEnds(patch.plans ?? [], now);
  const store = createTestStore({ user: { ...GUEST, email: 'demo@vornic.local', isLoggedIn: true, balance: 0.3 }, countdownEnds: ends, ...patch });
  render(
    <TestStoreProvider store={store}>
      {view}
      <PlanOverlays />
    </TestStoreProvider>,
  );
  return store;
}

beforeEach(async () => {
  setStorage(new MemoryStorage());
  resetI18nForTests();
  await loadLocale('en-US');
  setLocale('en-US');
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('offline'))));
  vi.stubGlobal('alert', vi.fn());
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setLocale('zh-CN');
  setStorage(undefined);
});

describe('plans view', () => {
  it('shows the selected plan with its three quota rows, countdown and masked key', () => {
    mount(<PlansView />, { plans: [toPlan(month, true, 'a'), toPlan(image, false, 'a'), toPlan(expiredWeek, false, 'a')], defaultPlanId: 'sub_month' });
    const card = screen.getByTestId('plan-card');
    expect(within(card).getByTestId('plan-name').textContent).toBe('PLUS 旗舰月卡');
    expect(within(card).getAllByTestId(/quota-row-/).map((r) => within(r).getByTestId('quota-percent').textContent)).toEqual(['75%', '69%', '60%']);
    expect(within(card).getByTestId('quota-row-5h').textContent).toContain('Next reset: 1h 1m 01s');
    expect(within(card).getByTestId('key-row').textContent).toContain('sk-vn-demo-key' + '•'.repeat(24));
    expect(screen.getAllByTestId('plan-chip')).toHaveLength(3);
  });

  it('refill with too little money: cost 0.50, warning, confirm disabled', () => {
    mount(<PlansView />, { plans: [toPlan(month, true, 'a')] });
    fireEvent.click(screen.getByTestId('refill-5h'));
    const modal = screen.getByTestId('refill-modal');
    expect(within(modal).getByTestId('refill-cost').textContent).toBe('- $0.50');
    expect(within(modal).getByText('Your wallet balance is too low. Please top up first.')).toBeTruthy();
    expect((within(modal).getByTestId('refill-confirm') as HTMLButtonElement).disabled).toBe(true);
  });

  it('the image plan shows its credits and hands its id to the image guide', () => {
    mount(<PlansView />, { plans: [toPlan(image, true, 'a')] });
    expect(screen.getByTestId('credit-panel').textContent).toContain('1,863');
    const opened = vi.fn();
    window.addEventListener(OPEN_IMAGE_GUIDE_EVENT, (e) => opened((e as CustomEvent).detail));
    fireEvent.click(screen.getByText('Use image plan'));
    expect(opened).toHaveBeenCalledWith({ planId: 'sub_img' });
  });

  it('an expired plan offers dismissal and renewal, not a launch', () => {
    const store = mount(<PlansView />, { plans: [toPlan(expiredWeek, true, 'a')] });
    expect(screen.getByTestId('plan-end').textContent).toContain('(expired)');
    expect(screen.queryByText('Launch clients')).toBeNull();
    fireEvent.click(screen.getByLabelText("Don't remind me again"));
    expect(store.getState().plans).toEqual([]);
  });

  it('opens the API key modal for the plan and shows its key', () => {
    mount(<PlansView />, { plans: [toPlan(month, true, 'a')] });
    fireEvent.click(screen.getByTestId('open-api-key'));
    const modal = screen.getByTestId('api-key-modal');
    expect((within(modal).getByTestId('api-key-value') as HTMLInputElement).value).toBe('sk-vn-demo-key-0001');
    expect(modal.textContent).toContain('sk-vn-demo...');
  });

  it('signed out and empty states', () => {
    const store = createTestStore({ user: GUEST });
    render(
      <TestStoreProvider store={store}>
        <PlansView />
      </TestStoreProvider>,
    );
    fireEvent.click(screen.getByText('Sign in / create an account'));
    expect(store.getState().activeModal).toBe('auth');
    act(() => store.setState({ user: { ...GUEST, isLoggedIn: true, email: 'e@x.y' } }));
    expect(screen.getByTestId('plans-empty').textContent).toContain('(e@x.y)');
  });
});

describe('shop and wallet', () => {
  it('the balance method is disabled for a $7 offer with $5.00 and warns; redeem still works', () => {
    mount(<ShopView />, { storePlans: SAMPLE_OFFERS, user: { ...GUEST, isLoggedIn: true, balance: 5 } });
    const week = screen.getAllByTestId('offer-card').find((c) => c.dataset.offerId === 'sub_plan_gpt4o_weekly')!;
    fireEvent.click(within(week).getByTestId('offer-subscribe'));
    fireEvent.click(screen.getByTestId('method-balance'));
    expect((screen.getByTestId('checkout-pay') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/does not cover this order/)).toBeTruthy();
    fireEvent.click(screen.getByTestId('method-redeem'));
    fireEvent.change(screen.getByLabelText('Activation code:'), { target: { value: 'hx-abc' } });
    expect((screen.getByLabelText('Activation code:') as HTMLInputElement).value).toBe('HX-ABC');
    expect((screen.getByTestId('checkout-pay') as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByTestId('method-wechat') as HTMLButtonElement).disabled).toBe(true);
  });

  it('English pages show English offer names, Chinese where none', () => {
    mount(<ShopView />, { storePlans: SAMPLE_OFFERS });
    expect(screen.getAllByTestId('offer-name').map((n) => n.textContent)).toEqual(['Dual Flagship Monthly', '冲刺周卡', 'Daily Pass', 'Enterprise Unlimited']);
  });

  it('the wallet says no online payment reaches the cloud and shows the cloud balance', () => {
    mount(<WalletView />, { user: { ...GUEST, isLoggedIn: true, balance: 128.5, email: 'demo@vornic.local' } });
    expect(screen.getByTestId('wallet-no-online-payment')).toBeTruthy();
    expect(screen.getByTestId('wallet-balance').textContent).toContain('$128.50');
    fireEvent.change(screen.getByLabelText('Or enter another amount ($ USD)'), { target: { value: '1a00' } });
    expect(screen.getByText('+ $5.00')).toBeTruthy();
  });
});

describe('plans that could not be loaded', () => {
  it('show the reason and a retry, never the "no plans" invitation to the shop', async () => {
    const store = mount(<PlansView />, { plans: [], plansLoadError: 'HTTP 502' });
    expect(screen.getByTestId('plans-load-error').textContent).toContain('HTTP 502');
    expect(screen.queryByTestId('plans-empty')).toBeNull();
    // the retry runs the load again (the cloud is offline here) and says it failed
    await act(async () => fireEvent.click(screen.getByTestId('plans-retry')));
    const toasts = store.calls.filter(([n]) => n === 'showToast').map(([, a]) => [a[0], a[2]]);
    expect(toasts).toEqual([['Refresh failed', 'error']]);
    expect(screen.getByTestId('plans-load-error').textContent).not.toContain('HTTP 502'); // the new reason replaced it
  });

  it('a failed refresh over loaded plans keeps them and says the data is from before', () => {
    mount(<PlansView />, { plans: [toPlan(month, true, 'a')], plansLoadError: 'HTTP 502' });
    expect(screen.getByTestId('plan-card')).toBeTruthy();
    expect(screen.getByTestId('plans-stale').textContent).toContain('HTTP 502');
  });

  it('a refresh that works says so', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => ({ ok: true, status: 200, text: async () => JSON.stringify({ code: 0, data: [] }) })));
    const store = mount(<PlansView />, { plans: [toPlan(month, true, 'a')] });
    await act(async () => fireEvent.click(screen.getByTestId('plans-refresh')));
    expect(store.calls.filter(([n]) => n === 'showToast').map(([, a]) => [a[0], a[2]])).toEqual([['Refreshed', 'success']]);
  });
});
