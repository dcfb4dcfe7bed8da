// A small stand-in for the application store, for the tests and previews of the plan and shop views.
// It keeps the store's state shape, talks to the cloud through the real client for the actions
// these views use, and the money actions are the real ones. Everything else is a recorded no-op.
import { fetchCurrentUser, fetchPortalConfig, fetchSubscriptions, login as loginRequest, resetSubscriptionKey } from '../../api/endpoints';
import { num, toPlan } from '../../api/mapping';
import { countdownEnds } from '../../store/clock';
import type { Plan, StorePlan } from '../../api/records';
import * as moneyActions from '../../store/money';
import { initialState as storeInitialState } from '../../store/createStore';
import type { AppActions, AppState, AppStore, StoreApi, User } from '../../store/types';

export const GUEST: User = {
  id: '',
  email: '',
  username: 'Guest',
  avatarUrl: '',
  token: '',
  virtualApiKey: '',
  membershipLevel: 'FREE',
  expireTimestamp: 0,
  balance: 0,
  isLoggedIn: false,
};

export const SAMPLE_OFFERS: StorePlan[] = [
  { id: 'sub_plan_dual_monthly', name: '双模旗舰月卡', name_en: 'Dual Flagship Monthly', tier: 'PRO_5H', periodType: 'month', category: 'month', price: '$20.00', period: '/ 月', badge: '最受欢迎', badge_en: 'Most popular', recommended: true, desc: '主力开发首选。', desc_en: 'The everyday choice.', features: ['GPT 与 Claude 双模型', '5 小时滑动配额', '一键免登直连'], features_en: ['GPT and Claude', 'Rolling 5-hour quota', '1-click sign-in'] },
  { id: 'sub_plan_gpt4o_weekly', name: '冲刺周卡', name_en: '', tier: 'PRO_5H', periodType: 'week', category: 'week', price: '$7.00', period: '/ 周', badge: '冲刺周卡', badge_en: '', recommended: false, desc: '一周冲刺。', desc_en: '', features: ['周度额度', '滑动配额'], features_en: [] },
  { id: 'sub_plan_claude37_daily', name: '极速天卡', name_en: 'Daily Pass', tier: 'PRO_5H', periodType: 'day', category: 'day', price: '$2.00', period: '/ 天', badge: '极速体验', badge_en: 'Quick try', recommended: false, desc: '24 小时体验。', desc_en: 'A 24-hour try.', features: ['24 小时畅用'], features_en: ['24 hours'] },
  { id: 'store_plan_unlimited', name: '企业无限', name_en: 'Enterprise Unlimited', tier: 'UNLIMITED', periodType: 'month', category: 'enterprise', price: '$200.00', period: '/ 月', badge: '企业首选', badge_en: 'Enterprise', recommended: false, desc: '团队共享。', desc_en: 'For teams.', features: ['独享通道'], features_en: ['Dedicated route'] },
];

export function initialState(patch: Partial<AppState> = {}): AppState {
  // The store's own initial state, with what these views need on top.
  return {
    ...storeInitialState(),
    user: GUEST,
    serverGatewayUrl: '',
    gateway: {
      isRunning: true, port: 19810, listenHost: '0.0.0.0', scope: 'lan', allowLan: true, lanIp: '192.168.1.188',
      endpointUrl: 'http://127.0.0.1:19810/v1', lanEndpointUrl: 'http://192.168.1.188:19810/v1', virtualApiKey: '', maskedKey: '',
      oauthBinding: '', nodeName: '', latencyMs: 0, totalQps: 0, activeConcurrency: 0,
    },
    plans: [],
    storePlans: SAMPLE_OFFERS,
    storePlansLoaded: true,
    clients: [],
    skills: [],
    diagnostics: [],
    brandSettings: null,
    defaultPlanId: null,
    ...patch,
  };
}

export interface TestStore extends StoreApi {
  /** Names (and arguments) of the actions called, in order. */
  calls: Array<[string, unknown[]]>;
}

/** A store over the given state; actions that reach the cloud use the page's real client. */
export function createTestStore(patch: Partial<AppState> = {}): TestStore {
  let state = initialState(patch);
  if (!patch.countdownEnds && state.plans.length) state = { ...state, countdownEnds: countdownEnds(state.plans, Date.now()) };
  const listeners = new Set<() => void>();
  const calls: Array<[string, unknown[]]> = [];
  let snapshot: AppStore;
  // Actions: the own ones below (recorded), and a recorded no-op for any other name.
  const recorded: Record<string, unknown> = {};
  const fallback = new Proxy(
    {},
    {
      get: (_target, name) =>
        typeof name === 'string'
          ? (...args: unknown[]) => {
              calls.push([name, args]);
            }
          : undefined,
    },
  );
  const build = () => {
    snapshot = Object.assign(Object.create(fallback) as object, recorded, state) as unknown as AppStore;
  };

  const setState: StoreApi['setState'] = (p) => {
    const next = typeof p === 'function' ? p(state) : p;
    state = { ...state, ...next };
    build();
    for (const l of [...listeners]) l();
  };
  const api: TestStore = {
    getState: () => snapshot,
    setState,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    calls,
  };

  const own: Partial<AppActions> = {
    setActiveTab: (tab) => setState({ activeTab: tab }),
    setActiveModal: (modal) => setState({ activeModal: modal }),
    async login(email, password) {
      const answer = await loginRequest(email, password);
      const u = answer.user;
      setState({ user: { ...GUEST, id: u?.id ?? '', email: u?.email ?? email, username: (u?.email ?? email).split('@')[0]!, balance: num(u?.balance), token: answer.token ?? '', isLoggedIn: true }, activeModal: null });
      await snapshot.loadUserSubscriptions(email);
      return true;
    },
    async loadUserSubscriptions(email, silent = false) {
      if (!silent) setState({ isLoadingPlans: true });
      try {
        if (!state.user.isLoggedIn) {
          setState({ plans: [] });
          return false;
        }
        let subs;
        try {
          subs = (await fetchSubscriptions()) ?? [];
        } catch (error) {
          // as in the store: the failure is kept apart from "no plans"
          setState({ plansLoadError: error instanceof Error ? error.message : String(error) });
          return false;
        }
        setState({ plansLoadError: null });
        const chosen = subs.find((s) => s.subscription_id === state.defaultPlanId)?.subscription_id ?? subs[0]?.subscription_id ?? null;
        const plans: Plan[] = subs.map((s) => toPlan(s, s.subscription_id === chosen, email ?? state.user.email));
        setState({ plans, defaultPlanId: chosen, countdownEnds: countdownEnds(plans, Date.now()) });
        try {
          const me = await fetchCurrentUser();
          setState((s) => ({ user: { ...s.user, balance: num(me?.balance), membershipLevel: plans.length ? 'VIP' : 'FREE' } }));
        } catch {
          // ignored, as in the store
        }
        return true;
      } catch (error) {
        console.warn('拉取用户订阅失败', error);
        return false;
      } finally {
        if (!silent) setState({ isLoadingPlans: false });
      }
    },
    async fetchTransactions() {},
    async fetchBrandSettings() {
      try {
        const config = await fetchPortalConfig();
        if (config?.brand_name) setState({ brandSettings: config });
      } catch {
        // keeps the current settings
      }
    },
    async resetPlanApiKey(planId) {
      const answer = await resetSubscriptionKey(planId);
      const key = answer?.new_api_key;
      if (!key) return false;
      setState((s) => ({
        plans: s.plans.map((p) => (p.id === planId ? { ...p, apiKey: key } : p)),
        selectedPlanForApiKey: s.selectedPlanForApiKey?.id === planId ? { ...s.selectedPlanForApiKey, apiKey: key } : s.selectedPlanForApiKey,
      }));
      return true;
    },
    setDefaultPlan(planId) {
      setState((s) => ({ defaultPlanId: planId, plans: s.plans.map((p) => ({ ...p, active: p.id === planId })) }));
    },
    selectActivePlan(planId) {
      snapshot.setDefaultPlan(planId);
    },
    dismissExpiredPlan(planId) {
      setState((s) => ({ plans: s.plans.filter((p) => p.id !== planId) }));
    },
    openLaunchModal(plan) {
      setState((s) => ({ isLaunchModalOpen: true, selectedPlanForLaunch: plan ?? s.plans[0] ?? null }));
    },
    closeLaunchModal: () => setState({ isLaunchModalOpen: false }),
    openApiKeyModal(plan) {
      setState((s) => ({ isApiKeyModalOpen: true, selectedPlanForApiKey: plan ?? s.plans[0] ?? null }));
    },
    closeApiKeyModal: () => setState({ isApiKeyModalOpen: false }),
    rechargeCode: (code) => moneyActions.rechargeCode(api, code),
    rechargeBalance: (amount, method) => moneyActions.rechargeBalance(api, amount, method),
    purchasePlan: (offerId, method, code) => moneyActions.purchasePlan(api, offerId, method, code),
    renewPlan: (planId, code) => moneyActions.renewPlan(api, planId, code),
    resetPlanQuota: (planId, type, cost) => moneyActions.resetPlanQuota(api, planId, type, cost),
  };

  for (const [name, fn] of Object.entries(own)) {
    recorded[name] = (...args: unknown[]) => {
      calls.push([name, args]);
      return (fn as (...a: unknown[]) => unknown)(...args);
    };
  }
  build();
  return api;
}
