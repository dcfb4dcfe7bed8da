// The store's quota watch: what the tray gets after reloads (only when it changed), the notifications
// (each once), and the plan chosen in the tray or a notification.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toPlan } from '../api/mapping';
import { MemoryStorage, readItem, setStorage, StorageKeys } from '../api/storage';
import type { WireSubscription } from '../api/types';
import { LOCALES, loadLocale, resetI18nForTests, setLocale } from '../i18n';
import { createContainer } from './container';
import { createAppStore } from './createStore';
import { initialState } from './createStore';
import { createQuotaWatch, selectPlanFromDesktop, showPlanFromDesktop, type QuotaNotification, type TrayQuota } from './quota';
import type { AppStore, StoreApi } from './types';

const T0 = new Date(2026, 11, 18, 10, 0, 0).getTime();
const MIN = 60_000;

function sub(id: string, five: number): WireSubscription {
  return {
    subscription_id: id,
    plan_id: 'plan_std_4h',
    plan_name: `Plan ${id}`,
    status: 'ACTIVE',
    expires_at: new Date(T0 + 12 * 86_400_000 - MIN).toISOString(),
    remaining_percent: five,
    quota_utilization_percent: 100 - five,
    window_resets_at: new Date(T0 + 150 * MIN).toISOString(),
    weekly_quota_usd: 60,
    weekly_consumed_usd: 15,
    weekly_resets_at: new Date(T0 + 2 * 86_400_000).toISOString(),
    cycle_quota_usd: 200,
    cycle_consumed_usd: 50,
  } as WireSubscription;
}

function storeWith(): { api: StoreApi; trays: TrayQuota[]; notes: QuotaNotification[]; chosen: string[] } {
  const api = createContainer(initialState());
  const chosen: string[] = [];
  api.setActions({
    setDefaultPlan: (id: string) => {
      chosen.push(id);
      api.setState({ defaultPlanId: id });
    },
    setActiveTab: (activeTab: AppStore['activeTab']) => api.setState({ activeTab }),
  } as unknown as Parameters<typeof api.setActions>[0]);
  const trays: TrayQuota[] = [];
  const notes: QuotaNotification[] = [];
  return { api, trays, notes, chosen };
}

function reload(api: StoreApi, fives: Record<string, number>, now: number) {
  const plans = Object.entries(fives).map(([id, five]) => toPlan(sub(id, five), id === api.getState().defaultPlanId, 'a@b.c', now));
  api.setState({ plans, user: { ...api.getState().user, isLoggedIn: true } });
}

beforeEach(() => setStorage(new MemoryStorage()));
afterEach(() => setStorage(undefined));

describe('quota watch', () => {
  it('tells the tray signed out, then the figures; leaves it alone while nothing changed', () => {
    const { api, trays, notes } = storeWith();
    const watch = createQuotaWatch(api, { notify: (n) => notes.push(n), sendTray: (t) => trays.push(t) });
    watch.afterReload(T0);
    expect(trays.map((t) => t.status)).toEqual(['signedOut']);

    api.setState({ defaultPlanId: 'a' });
    reload(api, { a: 62, b: 90 }, T0);
    watch.afterReload(T0);
    const tray = trays[1];
    expect(tray.status).toBe('ready');
    expect(tray.lines).toEqual(['默认套餐: Plan a', '5 小时额度: 剩余 62% · 12:30 重置', '每周额度: 剩余 75% · 12/20 10:00 重置', '每月额度: 剩余 75%', '剩余 12 天']);
    expect(tray.tooltip).toContain('62%');
    expect(tray.plans).toEqual([
      { id: 'a', name: 'Plan a', isDefault: true },
      { id: 'b', name: 'Plan b', isDefault: false },
    ]);

    reload(api, { a: 62, b: 90 }, T0 + MIN / 2);
    watch.afterReload(T0 + MIN / 2);
    expect(trays).toHaveLength(2); // same figures: no tray update

    reload(api, { a: 15, b: 90 }, T0 + 10 * MIN);
    watch.afterReload(T0 + 10 * MIN);
    expect(trays).toHaveLength(3);
    // 20 % alert and the pace (62 -> 15 in 10 min), each once
    expect(notes.map((n) => n.title)).toEqual(['5 小时额度低于 20%', '5 小时额度将在重置前用完']);
    watch.afterReload(T0 + 11 * MIN);
    expect(notes).toHaveLength(2);
    expect(api.getState().quotaPace.a?.['5h']?.kind).toBe('runsOut');
    expect(readItem(StorageKeys.quotaSamples)).toContain('a|5h');
  });

  it('a spent window offers the other plan; the tray and the notification choose through the plans view action', () => {
    const { api, notes, chosen } = storeWith();
    const watch = createQuotaWatch(api, { notify: (n) => notes.push(n), sendTray: () => {} });
    api.setState({ defaultPlanId: 'a' });
    reload(api, { a: 0, b: 90 }, T0);
    watch.afterReload(T0);
    expect(notes[0]).toMatchObject({ planId: 'a', actionPlanId: 'b' });

    selectPlanFromDesktop(api, notes[0].actionPlanId);
    selectPlanFromDesktop(api, 'no-such-plan');
    selectPlanFromDesktop(api, 42);
    expect(chosen).toEqual(['b']);

    api.setState({ activeTab: 'settings' });
    showPlanFromDesktop(api, 'a');
    expect(api.getState()).toMatchObject({ activeTab: 'plans', focusedPlanId: 'a' });
  });
});

describe('tray words', () => {
  // the native side shows these in its menu, its "show" notification button, the quit question and the window's title
  const expected = {
    'zh-CN': { show: '显示 Vornic AI 主界面', quit: '退出 Vornic AI', notLoaded: '额度尚未加载', tooltip: 'Vornic AI', cancel: '取消', title: 'Vornic AI - 极简 AI 订阅加速与客户端中控' },
    'en-US': { show: 'Show Vornic AI', quit: 'Quit Vornic AI', notLoaded: 'Quota not loaded yet', tooltip: 'Vornic AI', cancel: 'Cancel', title: 'Vornic AI - AI subscriptions and the AI tools on this computer, in one place' },
    'zh-TW': { show: '顯示 Vornic AI 主介面', quit: '結束 Vornic AI', notLoaded: '額度尚未載入', tooltip: 'Vornic AI', cancel: '取消', title: 'Vornic AI - 極簡 AI 訂閱加速與用戶端中控' },
  } as const;

  it('are sent with the figures in the chosen language, and again when the language changes', async () => {
    resetI18nForTests();
    await Promise.all(LOCALES.map((l) => loadLocale(l.code)));
    const sent: Array<Record<string, unknown>> = [];
    (globalThis as Record<string, unknown>).__VORNIC__ = {
      invoke: (command: string, args: Record<string, unknown>) => {
        if (command === 'update_tray_quota') sent.push(args);
        return new Promise(() => {});
      },
    };
    vi.stubGlobal('fetch', () => new Promise(() => {}));
    const handle = createAppStore({ events: null, document: null });
    try {
      void handle.start();
      for (const code of ['en-US', 'zh-TW', 'zh-CN', 'en-US'] as const) {
        const before = sent.length;
        setLocale(code);
        expect(sent.length).toBe(before + 1);
        expect(sent.at(-1)?.labels).toEqual(expected[code]);
        // nothing the tray shows stays Chinese in English
        if (code === 'en-US') expect(JSON.stringify(sent.at(-1))).not.toMatch(/[\u4e00-\u9fff]/);
      }
    } finally {
      handle.stop();
      delete (globalThis as Record<string, unknown>).__VORNIC__;
      vi.unstubAllGlobals();
      resetI18nForTests();
    }
  });
});
