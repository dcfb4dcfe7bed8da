// The request log's plan filter and paging.
import type { RequestLog } from '../../api/records';

export type PlanFilter = 'all' | 'monthly' | 'weekly' | 'daily';
export const PLAN_FILTERS: readonly PlanFilter[] = ['all', 'monthly', 'weekly', 'daily'];
export const LOG_PAGE_SIZE = 10;

type Category = Exclude<PlanFilter, 'all'>;

const RULES: ReadonlyArray<{ category: Category; tiers: string[]; zh: string; en: string }> = [
  { category: 'monthly', tiers: ['PRO_5H', 'PRO_4H'], zh: '月', en: 'month' },
  { category: 'weekly', tiers: ['WEEK_PRO'], zh: '周', en: 'week' },
  { category: 'daily', tiers: ['DAY_PASS'], zh: '天', en: 'day' },
];

/** The plan category of a log row, by tier or plan name (monthly rules first), or null for none. */
export function planCategory(log: Pick<RequestLog, 'planTier' | 'planName'>): Category | null {
  const name = log.planName ?? '';
  const lower = name.toLowerCase();
  for (const rule of RULES) {
    if (rule.tiers.includes(log.planTier) || name.includes(rule.zh) || lower.includes(rule.en)) return rule.category;
  }
  return null;
}

export function filterLogs(logs: readonly RequestLog[], filter: PlanFilter): RequestLog[] {
  return filter === 'all' ? [...logs] : logs.filter((l) => planCategory(l) === filter);
}

export function logPageCount(count: number): number {
  return Math.max(1, Math.ceil(count / LOG_PAGE_SIZE));
}

export interface LogPageView {
  page: number;
  pages: number;
  rows: RequestLog[];
  /** First and last row number shown (start 0 when empty). */
  start: number;
  end: number;
}

/** The rows of a page; a page beyond the count (after the filter shrank the list) is clamped. */
export function logPage(filtered: readonly RequestLog[], page: number): LogPageView {
  const pages = logPageCount(filtered.length);
  const p = Math.min(Math.max(1, page), pages);
  const rows = filtered.slice((p - 1) * LOG_PAGE_SIZE, p * LOG_PAGE_SIZE);
  return {
    page: p,
    pages,
    rows,
    start: filtered.length === 0 ? 0 : (p - 1) * LOG_PAGE_SIZE + 1,
    end: (p - 1) * LOG_PAGE_SIZE + rows.length,
  };
}
