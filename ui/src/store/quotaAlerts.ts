// The quota alerts: which desktop notifications a plan reload calls for. Plain functions of the plans,
// the pace samples, what already fired and the clock; each alert fires at most once per window (or
// per plan end date) and plan, and each kind can be turned off in the settings.
import type { Plan, StorePlan } from '../api/records';
import { priceOf } from '../lib/money';
import { forecast, sampleKey, windowFigures, type PaceForecast, type QuotaWindow, type SampleBook } from './pace';

export type AlertKind = 'low' | 'spent' | 'reset' | 'pace' | 'ending' | 'renewal';
export const ALERT_KINDS: readonly AlertKind[] = ['low', 'spent', 'reset', 'pace', 'ending', 'renewal'];
export type AlertSettings = Record<AlertKind, boolean>;
export const ALL_ALERTS_ON: AlertSettings = { low: true, spent: true, reset: true, pace: true, ending: true, renewal: true };

export type QuotaAlert =
  | { kind: 'low'; planId: string; planName: string; window: QuotaWindow; threshold: 20 | 5; percent: number }
  | { kind: 'spent'; planId: string; planName: string; window: QuotaWindow; alternative: { id: string; name: string } | null }
  | { kind: 'reset'; planId: string; planName: string; window: QuotaWindow; percent: number }
  | { kind: 'pace'; planId: string; planName: string; window: QuotaWindow; runsOutAt: number; beforeResetMs: number | null }
  | { kind: 'ending'; planId: string; planName: string; days: 3 | 1; daysLeft: number }
  | { kind: 'renewal'; planId: string; planName: string; price: number; balance: number };

/**
 * What fired: alert ids (kind, plan and the window or end date they belong to) with the time they
 * fired, and the windows seen spent that wait for their reset.
 */
export interface FiredBook {
  fired: Record<string, number>;
  spent: Record<string, number>;
}

export const EMPTY_FIRED: FiredBook = { fired: {}, spent: {} };

export interface AlertInput {
  plans: Plan[];
  defaultPlanId: string | null;
  storePlans: StorePlan[];
  balance: number;
  book: SampleBook;
  fired: FiredBook;
  settings: AlertSettings;
  now: number;
}

const WINDOWS: readonly QuotaWindow[] = ['5h', 'weekly'];
const DAY_MS = 86_400_000;
/** Fired ids older than this are dropped (every window and notice period is shorter). */
const FIRED_KEEP_MS = 40 * DAY_MS;

/** Plans that can be used: not expired, with quota in every window they have. */
function hasQuotaLeft(plan: Plan): boolean {
  if (plan.isExpired) return false;
  return WINDOWS.every((w) => (windowFigures(plan, w)?.percent ?? 100) > 0);
}

function isActive(plan: Plan): boolean {
  return !plan.isExpired && plan.status !== 'EXPIRED';
}

/** The plan the alerts watch: the default plan when present, else the first. */
export function watchedPlan(plans: Plan[], defaultPlanId: string | null): Plan | null {
  return plans.find((p) => p.id === defaultPlanId) ?? plans[0] ?? null;
}

/** The remaining days of a plan: whole days until its end, from the end date when it parses. */
function daysLeft(plan: Plan, now: number): number | null {
  const end = plan.expiresAt;
  return typeof end === 'number' && Number.isFinite(end) ? Math.max(0, Math.ceil((end - now) / DAY_MS)) : null;
}

/**
 * The alerts this reload calls for, and the fired book after them. Turned-off kinds are neither shown
 * nor recorded (turning one on later alerts about a window that is still low).
 */
export function evaluateAlerts(input: AlertInput): { alerts: QuotaAlert[]; fired: FiredBook } {
  const { plans, defaultPlanId, book, settings, now } = input;
  const fired: Record<string, number> = {};
  for (const [id, at] of Object.entries(input.fired.fired)) if (now - at < FIRED_KEEP_MS) fired[id] = at;
  const spent = { ...input.fired.spent };
  const alerts: QuotaAlert[] = [];
  const fire = (id: string, alert: QuotaAlert, on: boolean) => {
    if (!on || fired[id] !== undefined) return;
    fired[id] = now;
    alerts.push(alert);
  };

  const plan = watchedPlan(plans, defaultPlanId);
  if (plan && isActive(plan)) {
    for (const window of WINDOWS) {
      const figures = windowFigures(plan, window);
      if (!figures) continue;
      const key = sampleKey(plan.id, window);
      const entry = book[key];
      const windowId = `${key}|${entry?.startedAt ?? figures.resetsAt ?? 0}`;
      const base = { planId: plan.id, planName: plan.planName, window };
      const percent = figures.percent;
      const spentIn = spent[key];
      if (spentIn !== undefined && percent > 0 && entry && entry.startedAt !== spentIn) {
        delete spent[key];
        fire(`reset|${windowId}`, { kind: 'reset', ...base, percent }, settings.reset);
      }
      if (percent <= 0) {
        if (entry) spent[key] = entry.startedAt;
        const other = plans.find((p) => p.id !== plan.id && hasQuotaLeft(p));
        fire(`spent|${windowId}`, { kind: 'spent', ...base, alternative: other ? { id: other.id, name: other.planName } : null }, settings.spent);
        continue;
      }
      if (percent < 5) {
        fire(`low5|${windowId}`, { kind: 'low', ...base, threshold: 5, percent }, settings.low);
        if (settings.low) fired[`low20|${windowId}`] ??= now; // the 5 % alert says more than the 20 % one
      } else if (percent < 20) {
        fire(`low20|${windowId}`, { kind: 'low', ...base, threshold: 20, percent }, settings.low);
      }
      const pace: PaceForecast | null = forecast(entry, percent, now);
      if (pace?.kind === 'runsOut' && pace.beforeResetMs !== null) {
        fire(`pace|${windowId}`, { kind: 'pace', ...base, runsOutAt: pace.runsOutAt, beforeResetMs: pace.beforeResetMs }, settings.pace);
      }
    }
  }

  for (const p of plans) {
    if (!isActive(p)) continue;
    const days = daysLeft(p, now);
    if (days === null) continue;
    const endId = `${p.id}|${p.expiresAt}`;
    if (days <= 1) {
      fire(`ending1|${endId}`, { kind: 'ending', planId: p.id, planName: p.planName, days: 1, daysLeft: days }, settings.ending);
      if (settings.ending) fired[`ending3|${endId}`] ??= now;
    } else if (days <= 3) {
      fire(`ending3|${endId}`, { kind: 'ending', planId: p.id, planName: p.planName, days: 3, daysLeft: days }, settings.ending);
    }
    if (days <= 3) {
      const offer = input.storePlans.find((o) => o.id === p.offerId);
      const price = offer ? priceOf(offer.price, NaN) : NaN;
      if (Number.isFinite(price) && price > input.balance) {
        fire(`renewal|${endId}`, { kind: 'renewal', planId: p.id, planName: p.planName, price, balance: input.balance }, settings.renewal);
      }
    }
  }
  return { alerts, fired: { fired, spent } };
}

export function parseFiredBook(raw: string | null): FiredBook {
  if (!raw) return { fired: {}, spent: {} };
  try {
    const v = JSON.parse(raw) as Partial<FiredBook> | null;
    const numbers = (o: unknown) =>
      Object.fromEntries(Object.entries(o && typeof o === 'object' ? o : {}).filter(([, n]) => typeof n === 'number')) as Record<string, number>;
    return { fired: numbers(v?.fired), spent: numbers(v?.spent) };
  } catch {
    return { fired: {}, spent: {} };
  }
}

export function parseAlertSettings(raw: string | null): AlertSettings {
  const settings = { ...ALL_ALERTS_ON };
  if (!raw) return settings;
  try {
    const v = JSON.parse(raw) as Record<string, unknown> | null;
    for (const kind of ALERT_KINDS) if (typeof v?.[kind] === 'boolean') settings[kind] = v[kind] as boolean;
  } catch {
    // unreadable: every alert on
  }
  return settings;
}
