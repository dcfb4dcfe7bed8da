import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureHosts, resetHostSettings } from '../../api/settings';
import { MemoryStorage, setStorage } from '../../api/storage';
import type { StorePlan } from '../../api/records';
import { installFakeFetch } from '../../test-support';
import { cleanAmountInput, matchesFilter, offerTexts, offerTierLabel, priceOf, toCny, visibleFilters, walletAmount } from './formulas';
import { cnyRate, getExchangeRates, INITIAL_RATES, resetExchangeRatesForTests } from './rates';

const offer = (o: Partial<StorePlan>): StorePlan => ({
  id: 'x', name: '月卡', name_en: '', tier: 'PRO_5H', periodType: 'month', category: 'month', price: '$20.00', period: '/ 月',
  badge: '', badge_en: '', recommended: false, desc: '中文描述', desc_en: '', features: ['a', 'b'], features_en: [], ...o,
});

describe('prices', () => {
  it.each([
    ['$7.00', 20, 7],
    ['$2.675', 20, 2.675],
    ['US$ 19.9 / 月', 20, 19.9],
    ['', 20, 20],
    ['免费', 19.9, 19.9],
    ['1.2.3', 20, 20],
  ])('%s reads %s', (text, fallback, n) => {
    expect(priceOf(text, fallback)).toBe(n);
  });

  it.each([
    [20, 7.235, '144.70'],
    [7, 7.235, '50.65'],
    [2.99, 7.1862, '21.49'],
    [0, 7.235, '0.00'],
  ])('$%s at %s is ¥%s', (usd, rate, cny) => {
    expect(toCny(usd, rate)).toBe(cny);
  });
});

describe('wallet amount and bonus', () => {
  it.each([
    // custom, tier, balance → amount, bonus, after
    ['', 50, 10, 50, 2, 62],
    ['100', 50, 0, 100, 5, 105],
    ['99.5', null, 0, 99.5, 0, 99.5],
    ['500', null, 0.1, 500, 50, 550.1],
    ['', 10, 128.5, 10, 0, 138.5],
    ['.', 100, 0, 0, 0, 0],
    ['', null, 3, 0, 0, 3],
    ['200.00', null, 0, 200, 15, 215],
  ])('custom "%s", tier %s, balance %s', (custom, tier, balance, amount, bonus, after) => {
    expect(walletAmount(custom, tier, balance)).toEqual({ amount, bonus, balanceAfter: after });
  });

  it.each([
    ['12a.5', '12.5'],
    ['$ 100', '100'],
    ['-5', '5'],
  ])('typed "%s" keeps "%s"', (typed, kept) => {
    expect(cleanAmountInput(typed)).toBe(kept);
  });
});

describe('plan store offers', () => {
  const list = [
    offer({ id: 'm' }),
    offer({ id: 'w', periodType: 'week', category: 'week' }),
    offer({ id: 'd', periodType: 'day', category: 'day' }),
    offer({ id: 'e', category: 'enterprise', tier: 'UNLIMITED' }),
    offer({ id: 'a', periodType: 'addon', category: 'addon' }),
  ];

  it.each([
    ['all', ['m', 'w', 'd', 'e', 'a']],
    ['month', ['m']],
    ['week', ['w']],
    ['day', ['d']],
    ['enterprise', ['e']],
    ['addon', ['a']],
  ] as const)('filter %s keeps %o', (filter, ids) => {
    expect(list.filter((o) => matchesFilter(o, filter)).map((o) => o.id)).toEqual(ids);
  });

  it('shows the enterprise and add-on filters only when some offer has them', () => {
    expect(visibleFilters(list)).toEqual(['all', 'month', 'week', 'day', 'enterprise', 'addon']);
    expect(visibleFilters(list.slice(0, 3))).toEqual(['all', 'month', 'week', 'day']);
  });

  it.each([
    [{ tier: 'UNLIMITED' as const }, '企业专享'],
    [{ periodType: 'day' as const }, 'DAILY 极速'],
    [{ periodType: 'week' as const }, 'PRO 攻坚'],
    [{}, 'PLUS 旗舰'],
  ])('tier label of %o is %s', (o, label) => {
    expect(offerTierLabel(offer(o))).toBe(label);
  });

  it('English pages show English texts where present and Chinese ones otherwise', () => {
    const withEn = offer({ name_en: 'Monthly', desc_en: 'English', features_en: ['x'] });
    expect(offerTexts(withEn, 'en-US')).toMatchObject({ name: 'Monthly', desc: 'English', features: ['x'] });
    expect(offerTexts(withEn, 'en')).toMatchObject({ name: 'Monthly' });
    expect(offerTexts(withEn, 'zh-TW')).toMatchObject({ name: '月卡', desc: '中文描述', features: ['a', 'b'] });
    expect(offerTexts(offer({}), 'en-US')).toMatchObject({ name: '月卡', desc: '中文描述', features: ['a', 'b'] });
  });
});

describe('exchange rate cache', () => {
  let now = 1_000_000;
  const clock = () => now;
  beforeEach(() => {
    setStorage(new MemoryStorage());
    configureHosts({ apiBase: 'http://cloud.test' });
    resetExchangeRatesForTests();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    resetHostSettings();
    setStorage(undefined);
  });

  it('asks the cloud at most once per 10 minutes, and again after', async () => {
    const { calls } = installFakeFetch(() => ({ body: { code: 0, data: { rates: [{ code: 'CNY', name: 'RMB', symbol: '¥', rate: 7.1, is_enabled: true }] } } }));
    const [a, b] = await Promise.all([getExchangeRates(clock), getExchangeRates(clock)]);
    expect(cnyRate(a)).toBe(7.1);
    expect(b).toBe(a);
    now += 9 * 60_000;
    await getExchangeRates(clock);
    expect(calls.length).toBe(1);
    now += 2 * 60_000;
    await getExchangeRates(clock);
    expect(calls.length).toBe(2);
  });

  it('keeps the built-in rates when the cloud fails, and asks again next time', async () => {
    const { calls } = installFakeFetch(() => ({ status: 500, body: { code: 500, message: 'down' } }));
    expect(cnyRate(await getExchangeRates(clock))).toBe(7.235);
    expect(await getExchangeRates(clock)).toEqual(INITIAL_RATES);
    expect(calls.length).toBeGreaterThanOrEqual(2);
  });

  it('an empty list keeps the current rates', async () => {
    installFakeFetch(() => ({ body: { code: 0, data: { rates: [] } } }));
    expect(cnyRate(await getExchangeRates(clock))).toBe(7.235);
  });
});
