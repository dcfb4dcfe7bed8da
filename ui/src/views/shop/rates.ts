// The page-wide exchange rate cache: the cloud's rates, asked for at most once every 10 minutes.
import { fetchExchangeRates } from '../../api/endpoints';
import type { ExchangeRate } from '../../api/types';

export const RATE_CACHE_MS = 10 * 60 * 1000;

export const INITIAL_RATES: readonly ExchangeRate[] = [
  { code: 'CNY', name: '人民币 (RMB)', symbol: '¥', rate: 7.235, is_enabled: true },
  { code: 'EUR', name: '欧元 (Euro)', symbol: '€', rate: 0.921, is_enabled: true },
  { code: 'HKD', name: '港币 (HKD)', symbol: 'HK$', rate: 7.785, is_enabled: true },
  { code: 'JPY', name: '日元 (Yen)', symbol: '¥', rate: 154.65, is_enabled: true },
];

let cache: ExchangeRate[] = [...INITIAL_RATES];
let fetchedAt = 0;
let pending: Promise<ExchangeRate[]> | null = null;

/** The rates: the cache while fresh, else the cloud's; a failure keeps (and gives) the current list. */
export function getExchangeRates(now: () => number = Date.now): Promise<ExchangeRate[]> {
  if (cache.length > 0 && fetchedAt > 0 && now() - fetchedAt < RATE_CACHE_MS) return Promise.resolve(cache);
  // Views that open together share one request.
  if (pending) return pending;
  pending = (async () => {
    try {
      const answer = await fetchExchangeRates();
      const rates = Array.isArray(answer?.rates) ? answer.rates : [];
      if (rates.length > 0) {
        cache = rates;
        fetchedAt = now();
      }
    } catch (error) {
      console.warn('获取后台最新汇率失败，已降级为预置基准牌价:', error);
    } finally {
      pending = null;
    }
    return cache;
  })();
  return pending;
}

/** The yuan rate of a list; the built-in one when the list has none. */
export function cnyRate(rates: readonly ExchangeRate[]): number {
  const cny = rates.find((r) => r.code === 'CNY');
  return cny && Number.isFinite(Number(cny.rate)) && Number(cny.rate) > 0 ? Number(cny.rate) : INITIAL_RATES[0]!.rate;
}

export function resetExchangeRatesForTests(): void {
  cache = [...INITIAL_RATES];
  fetchedAt = 0;
  pending = null;
}
