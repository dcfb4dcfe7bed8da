// Builds the application store: the initial state, the actions (each delegating to the module of its
// concern) and the start-up work (public plans, session restore, portal brand, listeners, the tick).
import { resolveGatewayUrl, saveGatewayUrl, UNAUTHORIZED_EVENT, isAuthenticated } from '../api/client';
import { ZERO_METRICS } from '../api/mapping';
import { readItem, StorageKeys } from '../api/storage';
import * as account from './account';
import * as clients from './clients';
import { advanceRenderClock, startTick } from './clock';
import { builtInClients, builtInDiagnostics, builtInSkills, builtInStorePlans, guestUser } from './defaults';
import * as gateway from './gateway';
import * as plans from './plans';
import * as quota from './quota';
import { subscribe as subscribeI18n } from '../i18n';
import * as toast from './toast';
import { createContainer, type Container } from './container';
import * as launch from './launch';
import * as diagnostics from './diagnostics';
import * as money from './money';
import * as proxy from './proxy';
import type { AppActions, AppState, Theme } from './types';

export function initialState(): AppState {
  return {
    activeTab: 'plans',
    user: guestUser(),
    serverGatewayUrl: resolveGatewayUrl(),
    gateway: gateway.initialGateway(),
    plans: [],
    isLoadingPlans: false,
    plansLoadError: null,
    storePlans: builtInStorePlans(),
    storePlansLoaded: false,
    storePlansError: null,
    clients: builtInClients(),
    skills: builtInSkills(),
    diagnostics: builtInDiagnostics(),
    transactions: [],
    isLoadingTransactions: false,
    theme: 'light',
    titleBarTheme: 'windows',
    isTrayMiniHudOpen: false,
    activeModal: null,
    brandSettings: account.brandAtStart(),
    isContactModalOpen: false,
    demoScenario: 'month',
    isLaunchModalOpen: false,
    selectedPlanForLaunch: null,
    isApiKeyModalOpen: false,
    selectedPlanForApiKey: null,
    defaultPlanId: readItem(StorageKeys.defaultPlanId),
    toast: null,
    countdownEnds: {},
    ledgerMetrics: { ...ZERO_METRICS },
    ledgerTotal: 0,
    alertSettings: quota.readAlertSettings(),
    quotaPace: {},
    focusedPlanId: null,
    proxyMode: proxy.readProxyMode(),
    toolKeys: {},
    startAtLogin: null,
  };
}

export function applyThemeClass(theme: Theme): void {
  const root = (globalThis as { document?: Document }).document?.documentElement;
  root?.classList.toggle('dark', theme === 'dark');
}

function buildActions(api: Container): AppActions {
  return {
    setActiveTab: (activeTab) => api.setState({ activeTab }),
    setActiveModal: (activeModal) => api.setState({ activeModal }),
    setIsContactModalOpen: (isContactModalOpen) => api.setState({ isContactModalOpen }),
    setTitleBarTheme: (titleBarTheme) => api.setState({ titleBarTheme }),
    setIsTrayMiniHudOpen: (isTrayMiniHudOpen) => api.setState({ isTrayMiniHudOpen }),

    login: (email, password) => account.login(api, email, password),
    register: (email, password) => account.register(api, email, password),
    logout: () => account.logout(api),

    loadUserSubscriptions: (email, silent) => account.loadUserSubscriptions(api, email, silent),
    fetchBrandSettings: () => account.fetchBrandSettings(api),
    loadPublicPlans: () => account.loadPublicPlans(api),
    fetchTransactions: (filters) => account.fetchTransactions(api, filters),
    resetPlanApiKey: async (planId) => (await plans.resetPlanApiKey(api, planId)) !== null,
    quickGrantTrialPlan: () => plans.quickGrantTrialPlan(api),
    setDefaultPlan: (planId) => plans.setDefaultPlan(api, planId),
    selectActivePlan: (planId) => plans.setDefaultPlan(api, planId),
    bindClientToPlan: (clientId, planId) => clients.bindClientToPlan(api, clientId, planId),
    rechargeCode: (code) => money.rechargeCode(api, code),
    rechargeBalance: (amount, method) => money.rechargeBalance(api, amount, method),
    purchasePlan: (offerId, method, code) => money.purchasePlan(api, offerId, method, code),
    renewPlan: (planId, code) => money.renewPlan(api, planId, code),
    dismissExpiredPlan: (planId) => plans.dismissExpiredPlan(api, planId),
    resetPlanQuota: (planId, quotaType, cost) => money.resetPlanQuota(api, planId, quotaType, cost),
    setDemoScenario: (scenario) => plans.setDemoScenario(api, scenario),
    setAlertEnabled: (kind, on) => quota.setAlertEnabled(api, kind, on),
    setFocusedPlan: (focusedPlanId) => api.setState({ focusedPlanId }),

    toggleGateway: () => gateway.toggleGateway(api),
    toggleAllowLan: (on) => gateway.toggleAllowLan(api, on),
    setGatewayPort: (port) => gateway.setGatewayPort(api, port),
    setGatewayNode: (name, latencyMs) => gateway.setGatewayNode(api, name, latencyMs),
    refreshGatewayKey: () => gateway.refreshGatewayKey(api),
    setServerGatewayUrl: (url) => {
      saveGatewayUrl(url);
      api.setState({ serverGatewayUrl: url });
    },

    setProxyMode: (on) => proxy.setProxyMode(api, on),
    renewToolKey: (tool) => proxy.renewToolKey(api, tool),
    refreshStartAtLogin: () => proxy.refreshStartAtLogin(api),
    setStartAtLogin: (on) => proxy.setStartAtLogin(api, on),

    refreshClientsDetection: () => clients.refreshClientsDetection(api),
    setClientCustomPath: (clientId, path) => clients.setClientCustomPath(api, clientId, path),
    scanAndAttachRunningClient: (clientId) => clients.scanAndAttachRunningClient(api, clientId),
    pickAndSetClientPath: (clientId, name) => clients.pickAndSetClientPath(api, clientId, name),
    openLaunchModal: (plan) => clients.openLaunchModal(api, plan),
    closeLaunchModal: () => clients.closeLaunchModal(api),
    openApiKeyModal: (plan) => clients.openApiKeyModal(api, plan),
    closeApiKeyModal: () => clients.closeApiKeyModal(api),
    launchClient: (clientId) => launch.launchClient(api, clientId),
    launchClientFromPlan: async (clientId, planId, gatewayUrl) => {
      try {
        await launch.launchClientFromPlan(api, clientId, planId, gatewayUrl);
      } finally {
        clients.closeLaunchModal(api);
      }
    },
    downloadClient: (clientId) => launch.downloadClient(api, clientId),
    toggleSkillMount: (skillId, clientId) => clients.toggleSkillMount(api, skillId, clientId),
    batchMountAllClients: (skillId) => clients.batchMountAllClients(api, skillId),

    toggleDarkMode: () => {
      const theme: Theme = api.getState().theme === 'dark' ? 'light' : 'dark';
      api.setState({ theme });
      applyThemeClass(theme);
    },
    runDiagnostics: () => diagnostics.runDiagnostics(api),
    fixDiagnostics: () => diagnostics.fixDiagnostics(api),
    showToast: (title, message, type, clientId) => toast.showToast(api, title, message, type, clientId),
    hideToast: () => toast.hideToast(api),
  };
}

/** What the store listens to: window events and the page's visibility. */
export interface StoreEnvironment {
  /** Receives "halvex:unauthorized" and "focus" (the window). */
  events: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null;
  /** Receives "visibilitychange"; `visibilityState` tells whether the page is shown. */
  document: (Pick<EventTarget, 'addEventListener' | 'removeEventListener'> & { visibilityState?: string }) | null;
}

export interface AppStoreHandle {
  api: Container;
  /**
   * Installs the listeners and the tick (again after `stop`), and the first time also runs the
   * start-up requests together; resolves when those have finished.
   */
  start(): Promise<void>;
  /** Removes the listeners and stops the tick. */
  stop(): void;
}

function browserEnvironment(): StoreEnvironment {
  const g = globalThis as { addEventListener?: unknown; document?: Document };
  return {
    events: typeof g.addEventListener === 'function' ? (globalThis as unknown as EventTarget) : null,
    document: g.document ?? null,
  };
}

export function createAppStore(env: StoreEnvironment = browserEnvironment()): AppStoreHandle {
  const api = createContainer(initialState());
  api.setActions(buildActions(api));
  quota.attachQuotaWatch(api, quota.createQuotaWatch(api));
  const cleanups: Array<() => void> = [];
  let started = false;

  const visible = () => (env.document?.visibilityState ?? 'visible') !== 'hidden';
  // A reload while hidden skips the balance and the gateway status; the first one once shown brings them.
  let balanceBehind = false;
  const silentReload = () => {
    if (!isAuthenticated()) return;
    const shown = visible();
    balanceBehind = !shown;
    void account.loadUserSubscriptions(api, undefined, true, shown);
  };
  const listen = (
    target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null,
    name: string,
    fn: (event: Event) => void,
  ) => {
    if (!target) return;
    target.addEventListener(name, fn);
    cleanups.push(() => target.removeEventListener(name, fn));
  };

  let attached = false;
  const attach = () => {
    if (attached) return;
    attached = true;
    // 4, 5: listeners first, so a 401 during the first requests already reaches the store
    listen(env.events, UNAUTHORIZED_EVENT, () => account.handleUnauthorized(api));
    // The tray's quit warning speaks the page's language: a new language sends it again.
    cleanups.push(subscribeI18n(() => void proxy.pushQuitWarning(api.getState().proxyMode)));
    // The tray's plan submenu and the notifications' clicks (sent by the desktop shell).
    const listenDetail = (name: string, fn: (planId: unknown) => void) =>
      listen(env.events, name, (event) => fn((event as CustomEvent<{ planId?: unknown }> | undefined)?.detail?.planId));
    listenDetail(quota.SELECT_PLAN_EVENT, (planId) => quota.selectPlanFromDesktop(api, planId));
    listenDetail(quota.SHOW_PLAN_EVENT, (planId) => quota.showPlanFromDesktop(api, planId));
    cleanups.push(subscribeI18n(() => quota.refreshQuotaTray(api)));
    listen(env.events, 'focus', () => {
      if (api.getState().user.isLoggedIn) silentReload();
    });
    // Shown again: the countdowns catch up at once (they derive from their end times), and a balance
    // left out by the reloads while hidden is fetched.
    listen(env.document, 'visibilitychange', () => {
      if (!visible()) return;
      advanceRenderClock();
      if (balanceBehind && api.getState().user.isLoggedIn) silentReload();
    });
    cleanups.push(
      startTick({
        now: () => Date.now(),
        isSignedIn: () => api.getState().user.isLoggedIn,
        ends: () => api.getState().countdownEnds,
        reload: silentReload,
        isVisible: visible,
        subscribeVisibility: (listener) => {
          const doc = env.document;
          if (!doc) return () => {};
          doc.addEventListener('visibilitychange', listener);
          return () => doc.removeEventListener('visibilitychange', listener);
        },
      }),
    );
  };

  return {
    api,
    async start() {
      attach();
      if (started) return;
      started = true;
      // 1, 2, 3 together; none waits for another
      await Promise.all([
        account.loadPublicPlans(api),
        account.restoreSession(api),
        account.fetchBrandSettings(api),
        gateway.refreshGatewayStatus(api),
      ]);
      void proxy.pushQuitWarning(api.getState().proxyMode);
    },
    stop() {
      attached = false;
      for (const fn of cleanups.splice(0)) fn();
    },
  };
}
