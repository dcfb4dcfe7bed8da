// Test helpers of the launch area: a small store implementing StoreApi (the actions the launch
// views and flows use go to the real flow modules, the others do nothing), sample plans, and a
// native half answering from a table of handlers.
import type { Plan, QuotaBar } from '../../api/records';
import type { ClientId } from '../../bridge/native';
import * as diagnostics from '../../store/diagnostics';
import * as launch from '../../store/launch';
import { initialState as storeInitialState } from '../../store/createStore';
import type { AppActions, AppState, AppStore, ClientCard, GatewayStatus, StoreApi, User } from '../../store/types';

export function sampleBar(percent = 80): QuotaBar {
  return { maxTokens: 100, usedTokens: 100 - percent, percent, usedPercent: 100 - percent, quotaUsd: 10, consumedUsd: 0, remainingUsd: 10 };
}

export function samplePlan(patch: Partial<Plan> = {}): Plan {
  return {
    id: 'plan_text',
    planName: 'PLUS 月卡',
    tagLabel: 'PLUS',
    tier: 'PRO_5H',
    periodType: 'month',
    active: true,
    status: 'ACTIVE',
    isExpired: false,
    apiKey: 'sk-text-key',
    modality: 'text',
    creditsQuota: null,
    creditsUsed: 0,
    creditsRemaining: 0,
    perRequestCredits: 0,
    sliding5hQuota: sampleBar(),
    rollingQuotaPercent: 80,
    usedTokensInWindow: 20,
    maxTokensInWindow: 100,
    resetCountdownSeconds: 0,
    windowResetsAt: null,
    totalTodayRequests: 0,
    totalTodayTokens: 0,
    expireTimeFormatted: '2027/01/01 00:00',
    rawExpireTimeFormatted: '2027/01/01 00:00',
    expireDaysLeft: 30,
    accountEmail: 'demo@example.com',
    teamName: '',
    supportedModels: [
      { id: 'gpt-5.2', name: 'GPT 5.2', provider: 'OpenAI', contextWindow: '400K', status: 'idle' },
      { id: 'gpt-image-2.5', name: 'GPT Image', provider: 'OpenAI', contextWindow: '-', status: 'idle' },
    ],
    nodeCount: 1,
    ...patch,
  };
}

export const imagePlan = (patch: Partial<Plan> = {}) =>
  samplePlan({
    id: 'plan_image_1',
    planName: 'GPT Image 点数包',
    modality: 'image',
    apiKey: 'sk-image-key',
    creditsQuota: 2000,
    creditsRemaining: 2000,
    supportedModels: [{ id: 'gpt-image-2.5', name: 'GPT Image 2.5', provider: 'OpenAI', contextWindow: '-', status: 'idle' }],
    ...patch,
  });

const NAMES: Record<ClientId, string> = {
  codex: 'Codex Desktop',
  claude: 'Claude Desktop',
  opencode: 'OpenCode Desktop',
  hermes: 'Hermes Desktop',
  clawbot: 'OpenClaw Desktop',
  'claude-code': 'Claude Code',
};

export function sampleCard(id: ClientId, patch: Partial<ClientCard> = {}): ClientCard {
  return {
    id,
    name: NAMES[id],
    shortDesc: `${NAMES[id]} 示例描述`,
    iconType: id,
    installed: true,
    isRunning: false,
    installPath: '',
    version: 'v1.0.0',
    configPath: '',
    source: 'standard_path',
    injected: false,
    downloadUrl: `https://download.example/${id}`,
    boundPlanId: '',
    lastLaunchTime: '',
    ...patch,
  };
}

export function sampleCards(): ClientCard[] {
  return [
    sampleCard('codex', { isRunning: true, version: 'v0.18.2', installPath: 'C:\\Program Files\\Codex\\Codex.exe', source: 'running_process' }),
    sampleCard('claude', { version: 'v1.0.4', installPath: 'C:\\Program Files\\Claude\\Claude.exe', source: 'desktop_shortcut' }),
    sampleCard('opencode', { installed: false, version: '' }),
    sampleCard('hermes', { version: 'v0.9.8', installPath: 'C:\\Program Files\\Hermes\\Hermes.exe', source: 'custom' }),
    sampleCard('clawbot', { version: 'v2026.1.24' }),
    sampleCard('claude-code', { version: '2.0.14', installPath: '/home/me/.local/bin/claude', source: 'standard_path' }),
  ];
}

const guest: User = {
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

const gateway: GatewayStatus = {
  isRunning: true,
  port: 19810,
  listenHost: '0.0.0.0',
  scope: 'lan',
  allowLan: true,
  lanIp: '192.168.1.188',
  endpointUrl: 'http://127.0.0.1:19810/v1',
  lanEndpointUrl: 'http://192.168.1.188:19810/v1',
  virtualApiKey: 'sk-gateway-fallback',
  maskedKey: '',
  oauthBinding: '',
  nodeName: '',
  latencyMs: 0,
  totalQps: 0,
  activeConcurrency: 0,
};

export function initialState(patch: Partial<AppState> = {}): AppState {
  // The store's own initial state, with what these views need on top.
  return {
    ...storeInitialState(),
    user: { ...guest, isLoggedIn: true, email: 'demo@example.com', username: 'demo' },
    serverGatewayUrl: 'https://gw.example/v1',
    gateway,
    plans: [samplePlan()],
    storePlans: [],
    clients: sampleCards(),
    skills: [],
    diagnostics: ['diag-port', 'diag-config', 'diag-network', 'diag-quota'].map((id) => ({
      id,
      title: id,
      description: id,
      status: 'idle' as const,
      fixable: true,
    })),
    brandSettings: null,
    defaultPlanId: 'plan_text',
    ...patch,
  };
}

export interface TestStore extends StoreApi {
  toasts: Array<{ title: string; message: string; type: string; clientId?: string }>;
  calls: Array<[string, unknown[]]>;
}

/** A store for tests and previews: real launch and diagnostics flows, the other actions recorded. */
export function createTestStore(patch: Partial<AppState> = {}): TestStore {
  let state = initialState(patch);
  const listeners = new Set<() => void>();
  const toasts: TestStore['toasts'] = [];
  const calls: TestStore['calls'] = [];
  let snapshot: AppStore;
  const api: TestStore = {
    toasts,
    calls,
    getState: () => snapshot,
    setState(p) {
      const next = typeof p === 'function' ? p(state) : p;
      state = { ...state, ...next };
      snapshot = { ...state, ...actions };
      for (const l of [...listeners]) l();
    },
    subscribe(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  const record =
    (name: string) =>
    (...args: unknown[]): void => {
      calls.push([name, args]);
    };
  const recordAsync =
    (name: string, value: unknown = undefined) =>
    async (...args: unknown[]) => {
      calls.push([name, args]);
      return value as never;
    };
  const actions: AppActions = {
    setActiveTab: record('setActiveTab'),
    setAlertEnabled: record('setAlertEnabled'),
    setFocusedPlan: record('setFocusedPlan'),
    setActiveModal: (modal) => api.setState({ activeModal: modal }),
    setIsContactModalOpen: record('setIsContactModalOpen'),
    setTitleBarTheme: record('setTitleBarTheme'),
    setIsTrayMiniHudOpen: record('setIsTrayMiniHudOpen'),
    login: recordAsync('login', true),
    register: recordAsync('register', true),
    logout: record('logout'),
    loadUserSubscriptions: recordAsync('loadUserSubscriptions'),
    fetchBrandSettings: recordAsync('fetchBrandSettings'),
    loadPublicPlans: recordAsync('loadPublicPlans'),
    fetchTransactions: recordAsync('fetchTransactions'),
    resetPlanApiKey: recordAsync('resetPlanApiKey', false),
    quickGrantTrialPlan: recordAsync('quickGrantTrialPlan', false),
    setDefaultPlan: record('setDefaultPlan'),
    selectActivePlan: record('selectActivePlan'),
    bindClientToPlan: record('bindClientToPlan'),
    rechargeCode: recordAsync('rechargeCode', false),
    rechargeBalance: recordAsync('rechargeBalance', false),
    purchasePlan: recordAsync('purchasePlan', false),
    renewPlan: recordAsync('renewPlan', false),
    dismissExpiredPlan: record('dismissExpiredPlan'),
    resetPlanQuota: recordAsync('resetPlanQuota', { success: false, message: '' }),
    setDemoScenario: record('setDemoScenario'),
    toggleGateway: record('toggleGateway'),
    toggleAllowLan: record('toggleAllowLan'),
    setGatewayPort: record('setGatewayPort'),
    setGatewayNode: record('setGatewayNode'),
    refreshGatewayKey: record('refreshGatewayKey'),
    setServerGatewayUrl: record('setServerGatewayUrl'),
    setProxyMode: async (on) => {
      calls.push(['setProxyMode', [on]]);
      api.setState({ proxyMode: on });
      return ['codex'];
    },
    renewToolKey: recordAsync('renewToolKey', true),
    refreshStartAtLogin: recordAsync('refreshStartAtLogin'),
    setStartAtLogin: async (on) => {
      calls.push(['setStartAtLogin', [on]]);
      api.setState({ startAtLogin: { enabled: on, location: '~/.config/autostart/vornic-ai.desktop' } });
    },
    refreshClientsDetection: recordAsync('refreshClientsDetection'),
    setClientCustomPath: recordAsync('setClientCustomPath'),
    scanAndAttachRunningClient: recordAsync('scanAndAttachRunningClient', false),
    pickAndSetClientPath: recordAsync('pickAndSetClientPath', false),
    openLaunchModal: (plan) => api.setState((s) => ({ isLaunchModalOpen: true, selectedPlanForLaunch: plan ?? s.plans[0] ?? null })),
    closeLaunchModal: () => api.setState({ isLaunchModalOpen: false }),
    openApiKeyModal: (plan) => {
      calls.push(['openApiKeyModal', [plan]]);
      api.setState({ isApiKeyModalOpen: true, selectedPlanForApiKey: plan ?? null });
    },
    closeApiKeyModal: () => api.setState({ isApiKeyModalOpen: false }),
    launchClient: (clientId) => launch.launchClient(api, clientId),
    launchClientFromPlan: (clientId, planId, url) => launch.launchClientFromPlan(api, clientId, planId, url),
    downloadClient: (clientId) => launch.downloadClient(api, clientId),
    toggleSkillMount: record('toggleSkillMount'),
    batchMountAllClients: record('batchMountAllClients'),
    toggleDarkMode: () => api.setState((s) => ({ theme: s.theme === 'dark' ? 'light' : 'dark' })),
    runDiagnostics: () => diagnostics.runDiagnostics(api),
    fixDiagnostics: () => diagnostics.fixDiagnostics(api),
    showToast: (title, message, type = 'success', clientId) => {
      toasts.push({ title, message, type, clientId });
      api.setState({ toast: { id: String(Date.now()), title, message, type, clientId } });
    },
    hideToast: () => api.setState({ toast: null }),
  };
  snapshot = { ...state, ...actions };
  return api;
}

export type Handler = (args: Record<string, unknown>) => unknown;

/** Installs a native half answering from a table; a thrown string becomes the rejection text. */
export function installNative(handlers: Record<string, Handler>): Array<[string, Record<string, unknown>]> {
  const calls: Array<[string, Record<string, unknown>]> = [];
  (globalThis as Record<string, unknown>).__VORNIC__ = {
    invoke: (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      const h = handlers[command];
      if (!h) return Promise.reject(`unknown command ${command}`);
      try {
        return Promise.resolve(h(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
  return calls;
}

export function removeNative(): void {
  delete (globalThis as Record<string, unknown>).__VORNIC__;
}
