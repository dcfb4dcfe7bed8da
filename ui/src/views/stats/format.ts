// Number texts of the statistics view.
import type { AnalyticsKpi } from '../../api/records';

/** The number with thousands separators ("12,345"). */
export function withSeparators(n: number): string {
  return Math.round(n).toLocaleString('en-US');
}

/** Millions with two decimals and "M" from one million up, thousands with one decimal and "k" from one thousand up. */
export function compactNumber(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(2)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}k`;
  return withSeparators(n);
}

/** The success rate: "—" when there were no requests (a rate of nothing is no rate), else "{n}%". */
export function successRateText(kpi: Pick<AnalyticsKpi, 'totalRequests' | 'successRatePercent'>): string {
  if (!(kpi.totalRequests > 0)) return '—';
  return `${kpi.successRatePercent}%`;
}

/** Cached tokens in a log row: thousands with one decimal and "k" from 1000 up. */
export function cachedText(n: number): string {
  return n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n);
}

/**
 * The cache hit rate shown on the cache card: the KPI's own rate when above 0, else cache / input
 * tokens × 100 (at most 100, one decimal) when both are above 0, else 0 (no tag).
 */
export function cacheHitRate(kpi: AnalyticsKpi): number {
  if ((kpi.cacheHitRatePercent ?? 0) > 0) return kpi.cacheHitRatePercent!;
  const { cache } = kpi.cacheDetail;
  const { input } = kpi.tokensDetail;
  if (cache > 0 && input > 0) return Math.min(100, Math.round((cache / input) * 1000) / 10);
  return 0;
}

/** Local 24-hour hour:minute:second of a time in milliseconds. */
export function clockTime(ms: number): string {
  const d = new Date(ms);
  const p = (v: number) => String(v).padStart(2, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}
