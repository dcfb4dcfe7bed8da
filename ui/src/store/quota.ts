// Quota at a glance: after each plan reload the samples of the pace are recorded (kept in the page's
// storage for the window, so they survive a restart), the alerts are evaluated and sent to the
// desktop as notifications, and the tray gets the default plan's figures. The tray and the
// notifications answer through window events ("vornic:quota-select-plan", "vornic:quota-show-plan").
import type { Plan } from '../api/records';
import { readItem, StorageKeys, writeItem } from '../api/storage';
import { getInvoke } from '../bridge/native';
import { getBrandName, t } from '../i18n';
import { money } from '../lib/money';
import {
  forecast,
  keepPlans,
  parseSampleBook,
  recordSample,
  sampleKey,
  windowFigures,
  type PaceForecast,
  type QuotaWindow,
  type SampleBook,
} from './pace';
import {
  evaluateAlerts,
  parseAlertSettings,
  parseFiredBook,
  watchedPlan,
  type AlertKind,
  type AlertSettings,
  type QuotaAlert,
} from './quotaAlerts';
import type { AppState, StoreApi } from './types';

export const SELECT_PLAN_EVENT = 'vornic:quota-select-plan';
export const SHOW_PLAN_EVENT = 'vornic:quota-show-plan';

const QUOTA_WINDOWS: readonly QuotaWindow[] = ['5h', 'weekly'];

export type PlanPace = Partial<Record<QuotaWindow, PaceForecast>>;

export function readAlertSettings(): AlertSettings {
  return parseAlertSettings(readItem(StorageKeys.quotaAlertSettings));
}

export function setAlertEnabled(api: StoreApi, kind: AlertKind, on: boolean): void {
  const alertSettings = { ...api.getState().alertSettings, [kind]: on };
  writeItem(StorageKeys.quotaAlertSettings, JSON.stringify(alertSettings));
  api.setState({ alertSettings });
}

/** The forecasts of every plan's windows at `now` (only those the samples allow). */
export function paceOf(plans: Plan[], book: SampleBook, now: number): Record<string, PlanPace> {
  const out: Record<string, PlanPace> = {};
  for (const plan of plans) {
    for (const window of QUOTA_WINDOWS) {
      const figures = windowFigures(plan, window);
      const f = figures ? forecast(book[sampleKey(plan.id, window)], figures.percent, now) : null;
      if (f) (out[plan.id] ??= {})[window] = f;
    }
  }
  return out;
}

function windowName(window: QuotaWindow | 'monthly'): string {
  return t(window === '5h' ? 'cockpit.quota.windowFiveHour' : window === 'weekly' ? 'cockpit.quota.windowWeekly' : 'cockpit.quota.windowMonthly');
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Local clock time; the date comes first when the moment is not today. */
export function clockText(at: number, now: number): string {
  const d = new Date(at);
  const today = new Date(now);
  const time = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  const sameDay = d.getFullYear() === today.getFullYear() && d.getMonth() === today.getMonth() && d.getDate() === today.getDate();
  return sameDay ? time : `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${time}`;
}

export function durationText(ms: number): string {
  const minutes = Math.max(1, Math.round(ms / 60_000));
  if (minutes < 60) return t('cockpit.quota.minutes', { m: minutes });
  return t('cockpit.quota.hoursMinutes', { h: Math.floor(minutes / 60), m: minutes % 60 });
}

/** The plan card's pace line of a window, or '' when there is no forecast. */
export function paceText(pace: PaceForecast | undefined, window: QuotaWindow, now: number): string {
  if (!pace) return '';
  const name = windowName(window);
  if (pace.kind === 'lasts') return t('cockpit.quota.paceLasts', { window: name });
  const time = clockText(pace.runsOutAt, now);
  if (pace.beforeResetMs === null) return t('cockpit.quota.paceRunsOutNoReset', { window: name, time });
  return t('cockpit.quota.paceRunsOut', { window: name, time, early: durationText(pace.beforeResetMs) });
}

// ---------------------------------------------------------------- notifications

export interface QuotaNotification {
  /** Stable id of the alert (a later one with the same id replaces it). */
  id: string;
  title: string;
  body: string;
  /** The plan the window opens on when the notification is clicked. */
  planId: string;
  /** A button that makes another plan the default (spent windows), or absent. */
  actionLabel?: string;
  actionPlanId?: string;
}

export function notificationOf(alert: QuotaAlert, now: number): QuotaNotification {
  const plan = alert.planName;
  const id = `${alert.kind}:${alert.planId}`;
  switch (alert.kind) {
    case 'low': {
      const window = windowName(alert.window);
      return {
        id,
        title: t('cockpit.quota.lowTitle', { window, threshold: alert.threshold }),
        body: t('cockpit.quota.lowBody', { window, plan, percent: alert.percent }),
        planId: alert.planId,
      };
    }
    case 'spent': {
      const window = windowName(alert.window);
      const other = alert.alternative;
      return {
        id,
        title: t('cockpit.quota.spentTitle', { window }),
        body: other ? t('cockpit.quota.spentBodyOther', { window, plan, other: other.name }) : t('cockpit.quota.spentBody', { window, plan }),
        planId: alert.planId,
        ...(other ? { actionLabel: t('cockpit.quota.makeDefault', { other: other.name }), actionPlanId: other.id } : {}),
      };
    }
    case 'reset': {
      const window = windowName(alert.window);
      return {
        id,
        title: t('cockpit.quota.resetTitle', { window }),
        body: t('cockpit.quota.resetBody', { window, plan, percent: alert.percent }),
        planId: alert.planId,
      };
    }
    case 'pace': {
      const window = windowName(alert.window);
      return {
        id,
        title: t('cockpit.quota.paceTitle', { window }),
        body: t('cockpit.quota.paceBody', {
          window,
          plan,
          time: clockText(alert.runsOutAt, now),
          early: durationText(alert.beforeResetMs ?? 0),
        }),
        planId: alert.planId,
      };
    }
    case 'ending':
      return {
        id,
        title: t('cockpit.quota.endingTitle'),
        body: alert.days === 1 ? t('cockpit.quota.endingBodyDay', { plan }) : t('cockpit.quota.endingBody', { plan, days: alert.days }),
        planId: alert.planId,
      };
    case 'renewal':
      return {
        id,
        title: t('cockpit.quota.renewalTitle'),
        body: t('cockpit.quota.renewalBody', { plan, price: money(alert.price), balance: money(alert.balance) }),
        planId: alert.planId,
      };
  }
}

function deliver(api: StoreApi, note: QuotaNotification): void {
  const invoke = getInvoke();
  if (!invoke) {
    // Without the desktop shell (the page in a browser) the alert is a toast.
    api.getState().showToast(note.title, note.body, 'info');
    return;
  }
  invoke('show_quota_notification', { ...note }).catch((error: unknown) => console.warn('通知发送失败:', error));
}

// ---------------------------------------------------------------- the tray

export interface TrayQuota {
  /** 'signedOut', 'loading' (no reload yet), 'noPlan' or 'ready'. */
  status: 'signedOut' | 'loading' | 'noPlan' | 'ready';
  /** Menu lines above "show" and "quit", in order (not clickable). */
  lines: string[];
  tooltip: string;
  /** The submenu title and the active plans to switch the default among. */
  switchTitle: string;
  plans: Array<{ id: string; name: string; isDefault: boolean }>;
  /** The tray's and the notifications' own words in the chosen language (the native side keeps its built-in ones until sent). */
  labels: TrayLabels;
}

export interface TrayLabels {
  show: string;
  quit: string;
  notLoaded: string;
  tooltip: string;
  cancel: string;
  /** The main window's title. */
  title: string;
}

export function trayLabels(): TrayLabels {
  const brand = getBrandName();
  return {
    show: t('cockpit.quota.trayShow', { brand }),
    quit: t('cockpit.quota.trayQuit', { brand }),
    notLoaded: t('cockpit.quota.trayLoading'),
    tooltip: brand,
    cancel: t('cockpit.quota.trayCancel'),
    title: t('cockpit.quota.windowTitle', { brand }),
  };
}

function windowLine(window: QuotaWindow | 'monthly', percent: number, resetsAt: number | null, now: number): string {
  const name = windowName(window);
  if (resetsAt === null || resetsAt <= now) return t('cockpit.quota.trayWindow', { window: name, percent });
  return t('cockpit.quota.trayWindowReset', { window: name, percent, reset: clockText(resetsAt, now) });
}

/** What the tray shows for this state, from the last plan reload. */
export function trayQuotaOf(state: Pick<AppState, 'user' | 'plans' | 'defaultPlanId'>, loaded: boolean, now: number): TrayQuota {
  const brand = getBrandName();
  const labels = trayLabels();
  const base = { tooltip: brand, switchTitle: t('cockpit.quota.traySwitchPlan'), plans: [], labels };
  if (!state.user.isLoggedIn) return { ...base, status: 'signedOut', lines: [t('cockpit.quota.traySignedOut')] };
  if (!loaded) return { ...base, status: 'loading', lines: [t('cockpit.quota.trayLoading')] };
  const plan = watchedPlan(state.plans, state.defaultPlanId);
  if (!plan) return { ...base, status: 'noPlan', lines: [t('cockpit.quota.trayNoPlan')] };
  const lines = [t('cockpit.quota.trayPlan', { name: plan.planName })];
  const five = windowFigures(plan, '5h');
  if (five) lines.push(windowLine('5h', five.percent, five.resetsAt, now));
  const weekly = windowFigures(plan, 'weekly');
  if (weekly) lines.push(windowLine('weekly', weekly.percent, weekly.resetsAt, now));
  if (plan.monthlyQuota) lines.push(windowLine('monthly', plan.monthlyQuota.percent, null, now));
  const end = plan.expiresAt;
  lines.push(
    typeof end === 'number' ? t('cockpit.quota.trayDaysLeft', { days: Math.max(0, Math.ceil((end - now) / 86_400_000)) }) : t('cockpit.quota.trayNoEnd'),
  );
  return {
    status: 'ready',
    lines,
    tooltip: five ? t('cockpit.quota.tooltip', { brand, percent: five.percent }) : brand,
    switchTitle: base.switchTitle,
    plans: state.plans.filter((p) => !p.isExpired).map((p) => ({ id: p.id, name: p.planName, isDefault: p.id === plan.id })),
    labels,
  };
}

// ---------------------------------------------------------------- the store's part

export interface QuotaWatch {
  /** After a plan reload (also a signed-out one): samples, alerts, pace and the tray. */
  afterReload(now?: number): void;
  /** The tray again (a default plan chosen, a language switched); sent only when it changed. */
  refreshTray(now?: number): void;
}

/**
 * The quota watch of a store. `notify` sends a notification (the native shell's, else a toast);
 * `sendTray` hands the tray its figures. Both are replaceable for tests.
 */
export function createQuotaWatch(
  api: StoreApi,
  io: { notify?: (note: QuotaNotification) => void; sendTray?: (tray: TrayQuota) => void } = {},
): QuotaWatch {
  const notify = io.notify ?? ((note) => deliver(api, note));
  const sendTray =
    io.sendTray ??
    ((tray) => {
      const invoke = getInvoke();
      if (invoke) invoke('update_tray_quota', { ...tray }).catch((error: unknown) => console.warn('托盘更新失败:', error));
    });
  let loaded = false;
  let lastTray = '';
  let lastPace = '{}';

  const refreshTray = (now = Date.now()) => {
    const tray = trayQuotaOf(api.getState(), loaded, now);
    const text = JSON.stringify(tray);
    if (text === lastTray) return; // unchanged figures: the tray is left alone
    lastTray = text;
    sendTray(tray);
  };

  return {
    refreshTray,
    afterReload(now = Date.now()) {
      const state = api.getState();
      if (!state.user.isLoggedIn) {
        loaded = false;
        refreshTray(now);
        return;
      }
      loaded = true;
      let book = keepPlans(parseSampleBook(readItem(StorageKeys.quotaSamples)), state.plans.map((p) => p.id));
      for (const plan of state.plans) {
        for (const window of QUOTA_WINDOWS) {
          const figures = windowFigures(plan, window);
          if (figures) book = recordSample(book, plan.id, window, figures.percent, figures.resetsAt, now);
        }
      }
      writeItem(StorageKeys.quotaSamples, JSON.stringify(book));

      const result = evaluateAlerts({
        plans: state.plans,
        defaultPlanId: state.defaultPlanId,
        storePlans: state.storePlans,
        balance: state.user.balance,
        book,
        fired: parseFiredBook(readItem(StorageKeys.quotaAlertsFired)),
        settings: state.alertSettings,
        now,
      });
      writeItem(StorageKeys.quotaAlertsFired, JSON.stringify(result.fired));
      for (const alert of result.alerts) notify(notificationOf(alert, now));

      const quotaPace = paceOf(state.plans, book, now);
      const paceText = JSON.stringify(quotaPace);
      if (paceText !== lastPace) {
        lastPace = paceText;
        api.setState({ quotaPace });
      }
      refreshTray(now);
    },
  };
}

const watches = new WeakMap<object, QuotaWatch>();

/** Attaches a store's quota watch (the store does at creation). */
export function attachQuotaWatch(api: StoreApi, watch: QuotaWatch): void {
  watches.set(api, watch);
}

/** Called by the plan reload when it has its answer (a store without a watch: nothing). */
export function afterPlanReload(api: StoreApi): void {
  watches.get(api)?.afterReload();
}

export function refreshQuotaTray(api: StoreApi): void {
  watches.get(api)?.refreshTray();
}

/** A plan chosen in the tray's submenu or a notification's button: the plans view's "set default". */
export function selectPlanFromDesktop(api: StoreApi, planId: unknown): void {
  if (typeof planId !== 'string') return;
  const state = api.getState();
  const plan = state.plans.find((p) => p.id === planId);
  if (!plan || plan.isExpired || planId === state.defaultPlanId) return;
  state.setDefaultPlan(planId);
}

/** A notification clicked: the plans view on that plan. */
export function showPlanFromDesktop(api: StoreApi, planId: unknown): void {
  if (typeof planId !== 'string') return;
  const state = api.getState();
  if (!state.plans.some((p) => p.id === planId)) return;
  state.setActiveTab('plans');
  api.setState({ focusedPlanId: planId });
}
