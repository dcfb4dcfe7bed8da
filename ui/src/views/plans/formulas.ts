// What a plan card shows, computed from the plan record: countdown texts, the end line, quota rows,
// the image-credit panel, refill costs and the key masks. Plain functions, no rendering.
import { money, round2 } from '../../lib/money';
import type { PeriodType, Plan } from '../../api/records';
import type { QuotaType } from '../../api/types';
import { translate, type TranslateParams } from '../../i18n';

/** Texts in the chosen language. */
const tx = (key: string, params?: TranslateParams) => translate(`cockpit.plansView.${key}`, undefined, params);

const pad2 = (n: number) => String(n).padStart(2, '0');
export { money, round2 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A quota share as shown: a whole percent. */
export function roundPercent(percent: number | undefined | null): number {
  return Number.isFinite(percent) ? Math.round(percent as number) : 0;
}

// ---------------------------------------------------------------- countdowns

/** "1天 1h 1m", "1h 05m 09s"-style duration of a countdown; empty at or below 0 seconds. */
export function durationText(seconds: number | undefined | null): string {
  const s = Math.floor(Number(seconds));
  if (!Number.isFinite(s) || s <= 0) return '';
  const days = Math.floor(s / 86_400);
  const hours = Math.floor((s % 86_400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const secs = s % 60;
  if (days > 0) return tx('durationDays', { days, hours, minutes });
  return `${hours > 0 ? `${hours}h ` : ''}${minutes}m ${pad2(secs)}s`;
}

/** Local "MM/DD hh:mm" of a reset time; empty when missing or unparseable. */
export function resetDateText(at: string | null | undefined): string {
  if (typeof at !== 'string' || at.trim() === '') return '';
  const ms = Date.parse(at);
  if (Number.isNaN(ms)) return '';
  const d = new Date(ms);
  return `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** The countdown line of a quota row: "下次重置" while the row is below 100 %, "下次刷新" at 100 %. */
export function countdownText(seconds: number | undefined | null, resetsAt: string | null | undefined, percent: number): string {
  const d = durationText(seconds);
  const at = resetDateText(resetsAt);
  if (d) {
    const lead = percent < 100 ? tx('nextReset') : tx('nextRefresh');
    return at ? `${lead}${d} (${at})` : `${lead}${d}`;
  }
  return at ? `${tx('nextRefresh')}${at}` : '';
}

// ---------------------------------------------------------------- the card

/** Image plans: image modality, or "image"/"生图"/"图片" in the name, or "image" in the id. */
export function isImagePlan(plan: Pick<Plan, 'modality' | 'planName' | 'id'>): boolean {
  const name = plan.planName ?? '';
  return plan.modality === 'image' || /image/i.test(name) || name.includes('生图') || name.includes('图片') || (plan.id ?? '').includes('image');
}

export function cornerBadge(plan: Plan): string {
  if (isImagePlan(plan)) return 'IMAGE';
  return plan.periodType === 'day' ? 'DAILY' : plan.periodType === 'week' ? 'PRO' : 'PLUS';
}

export type EndLine = { kind: 'forever' } | { kind: 'expired'; date: string } | { kind: 'ends'; date: string; days: number };

/** The card's end line: forever, ended on a date, or ending on a date in so many days. */
export function endLine(plan: Pick<Plan, 'expireDaysLeft' | 'expireTimeFormatted' | 'rawExpireTimeFormatted' | 'isExpired'>): EndLine {
  if (plan.expireDaysLeft === 9999 || !plan.expireTimeFormatted) return { kind: 'forever' };
  const date = plan.rawExpireTimeFormatted || plan.expireTimeFormatted.split(' ')[0]!;
  if (plan.isExpired) return { kind: 'expired', date };
  return { kind: 'ends', date, days: plan.expireDaysLeft };
}

export function endLineText(line: EndLine): string {
  if (line.kind === 'forever') return tx('forever');
  if (line.kind === 'expired') return tx('endExpired', { date: line.date });
  return tx('endDays', { date: line.date, days: line.days });
}

/** The weekly row's line once a week plan's total quota is used up. */
export function usedUpText(): string {
  return tx('usedUp');
}

export interface QuotaRow {
  key: '5h' | 'week' | 'month';
  title: string;
  /** Whole percent left, as shown in the number. */
  percent: number;
  /** Width of the bar in percent (0 for an expired plan). */
  barPercent: number;
  usedPercent: number;
  countdown: string;
  /** The refill this row offers, or null. */
  refill: QuotaType | null;
}

/**
 * The quota rows of a text plan, in order: 5-hour, weekly (week and month plans), monthly (month plans).
 * `fiveHourSeconds` is the 5-hour countdown as it stands now (the store counts it down between reloads);
 * without it the plan's own figure is used.
 */
export function quotaRows(plan: Plan, fiveHourSeconds?: number): QuotaRow[] {
  const expired = plan.isExpired;
  const five = plan.sliding5hQuota;
  const p = roundPercent(five?.percent);
  const rows: QuotaRow[] = [];
  const fiveRow: QuotaRow = {
    key: '5h',
    title: tx('row5h'),
    percent: p,
    barPercent: expired ? 0 : clamp(p, 0, 100),
    usedPercent: 100 - p,
    countdown: countdownText(fiveHourSeconds ?? five?.resetCountdownSeconds, five?.windowResetsAt, p),
    refill: !expired && p < 100 ? '5h' : null,
  };
  rows.push(fiveRow);
  if (plan.periodType === 'week' || plan.periodType === 'month') {
    const bar = plan.weeklyQuota;
    const k = bar ? roundPercent(bar.percent) : 100;
    const usedUp = plan.periodType === 'week' && !!bar && k <= 0;
    if (usedUp) fiveRow.refill = null;
    rows.push({
      key: 'week',
      title: tx('rowWeek'),
      percent: k,
      barPercent: expired ? 0 : clamp(k, 0, 100),
      usedPercent: 100 - k,
      countdown: usedUp ? usedUpText() : countdownText(bar?.resetCountdownSeconds, bar?.weeklyResetsAt, k),
      refill: plan.periodType === 'month' && !expired && !!bar && k < 100 ? 'week' : null,
    });
  }
  if (plan.periodType === 'month') {
    const bar = plan.monthlyQuota;
    const m = bar ? roundPercent(bar.percent) : 100;
    rows.push({
      key: 'month',
      title: tx('rowMonth'),
      percent: m,
      barPercent: expired ? 0 : clamp(m, 0, 100),
      usedPercent: 100 - m,
      countdown: '',
      refill: !expired && !!bar && m < 100 ? 'month' : null,
    });
  }
  return rows;
}

export interface CreditPanel {
  quota: number;
  used: number;
  available: number;
  share: number;
  perRequest: number;
}

/** The image plan's credit panel. */
export function creditPanel(plan: Pick<Plan, 'creditsQuota' | 'creditsUsed' | 'perRequestCredits'>): CreditPanel {
  const quota = plan.creditsQuota || 2000;
  const used = plan.creditsUsed || 0;
  const available = Math.max(0, quota - used);
  return {
    quota,
    used,
    available,
    share: clamp(Math.round((available / quota) * 100), 0, 100),
    perRequest: plan.perRequestCredits || 1,
  };
}

export function thousands(n: number): string {
  return Math.round(n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/** Period chip of the view's title. */
export function periodChipKey(period: PeriodType): 'periodMonth' | 'periodWeek' | 'periodDay' {
  return period === 'day' ? 'periodDay' : period === 'week' ? 'periodWeek' : 'periodMonth';
}

// ---------------------------------------------------------------- refill

/** Full price of a refill from 0 % to 100 %, US dollars. */
export const REFILL_PRICES: Record<QuotaType, number> = { '5h': 2, '4h': 2, week: 8, month: 25 };

export interface RefillQuote {
  available: number;
  deficit: number;
  cost: number;
  enough: boolean;
  balanceAfter: number;
}

/** Available share of the quota a refill would fill (unrounded). */
export function refillAvailable(plan: Plan, type: QuotaType): number {
  if (type === '5h' || type === '4h') return plan.sliding5hQuota?.percent ?? 0;
  if (type === 'week') return plan.weeklyQuota ? plan.weeklyQuota.percent : 100;
  return plan.monthlyQuota ? plan.monthlyQuota.percent : 100;
}

/** Cost of filling the deficit in proportion to the full price; 0.50 when nothing is missing. */
export function refillQuote(type: QuotaType, available: number, balance: number): RefillQuote {
  const deficit = Math.max(0, 100 - available);
  const cost = deficit === 0 ? 0.5 : round2((REFILL_PRICES[type] * deficit) / 100);
  const enough = balance >= cost;
  return { available, deficit, cost, enough, balanceAfter: enough ? round2(balance - cost) : balance };
}

// ---------------------------------------------------------------- keys

const dots = (n: number) => '•'.repeat(n);

/** The card's key row: the first 14 characters and 24 dots. */
export function cardKeyMask(key: string): string {
  return key.slice(0, 14) + dots(24);
}

/** The gateway display: the first 10 characters and 12 dots. */
export function gatewayKeyMask(key: string): string {
  return key.slice(0, 10) + dots(12);
}

/** The configuration reference: the first 10 characters and "...". */
export function shortKey(key: string): string {
  return `${key.slice(0, 10)}...`;
}

/** Whole days until the end text, rounded up and not below 0; null when there is no usable end. */
export function apiKeyDaysLeft(expireTimeFormatted: string | undefined | null, now: number = Date.now()): number | null {
  if (!expireTimeFormatted) return null;
  const end = Date.parse(expireTimeFormatted);
  if (Number.isNaN(end)) return null;
  return Math.max(0, Math.ceil((end - now) / 86_400_000));
}
