// The application store's interface: the state every view reads and the actions that change it.
// Views import only these types and `useAppStore`; the store's logic lives beside this file in
// plain modules (one per concern) that tests drive without rendering.
import type { Plan, StorePlan, Transaction } from '../api/records';
import type { LedgerFilters, LedgerMetrics, PortalConfig, QuotaType } from '../api/types';
import type { ClientId } from '../bridge/native';
import type { AlertKind, AlertSettings } from './quotaAlerts';
import type { PlanPace } from './quota';
import type { Failover, StartAtLogin } from '../bridge/proxy';

export type MainTab =
  | 'plans'
  | 'shop'
  | 'transactions'
  | 'analytics'
  | 'notifications'
  | 'settings'
  | 'requests'
  | 'wallet-recharge'
  | 'support-chat';

export type ModalName = 'auth' | 'diagnostics' | 'planShop';
export type Theme = 'light' | 'dark';
export type TitleBarTheme = 'windows' | 'macos';
export type ToastType = 'success' | 'error' | 'info';
export type DemoScenario = 'month' | 'week' | 'day' | 'expired' | 'zero';

export interface User {
  id: string;
  email: string;
  username: string;
  avatarUrl: string;
  token: string;
  virtualApiKey: string;
  membershipLevel: 'FREE' | 'VIP';
  expireTimestamp: number;
  balance: number;
  isLoggedIn: boolean;
}

/**
 * The local gateway as the page shows it. Fed by the native half's gateway status when present;
 * without the native half the values are the built-in display values.
 */
export interface GatewayStatus {
  isRunning: boolean;
  port: number;
  listenHost: string;
  scope: 'lan' | 'local';
  allowLan: boolean;
  lanIp: string;
  endpointUrl: string;
  lanEndpointUrl: string;
  virtualApiKey: string;
  maskedKey: string;
  oauthBinding: string;
  nodeName: string;
  latencyMs: number;
  totalQps: number;
  activeConcurrency: number;
  /** Why the gateway is not running (for example a port that is taken); empty when none. */
  error?: string;
  /** True when the values come from the native half (measured), false for built-in display values. */
  measured?: boolean;
  /** The last time another plan took over a request whose plan had run out (null: none yet). */
  lastFailover?: Failover | null;
}

/** A tool's own local key for the gateway and the plan it is bound to ("" = follows the default plan). */
export interface ToolKeyView {
  key: string;
  planId: string;
}

export interface ClientCard {
  id: ClientId;
  name: string;
  shortDesc: string;
  iconType: ClientId;
  installed: boolean;
  isRunning: boolean;
  installPath: string;
  version: string;
  configPath: string;
  source: string;
  injected: boolean;
  downloadUrl: string;
  boundPlanId: string;
  lastLaunchTime: string;
  /**
   * Where detection stands for this card: 'detecting' until the first detection answers (nothing is
   * known then: launch stays disabled), 'done' once it did, 'failed' when it could not run.
   */
  detection?: 'detecting' | 'done' | 'failed';
}

export interface Toast {
  id: string;
  title: string;
  message: string;
  type: ToastType;
  clientId?: ClientId;
}

export type DiagnosticStatus = 'idle' | 'running' | 'success' | 'failed';

export interface DiagnosticItem {
  id: 'diag-port' | 'diag-config' | 'diag-network' | 'diag-quota' | string;
  title: string;
  description: string;
  status: DiagnosticStatus;
  fixable: boolean;
  /** What the check found (latency, reason of a failure); empty before a run. */
  detail?: string;
}

export type BrandSettings = PortalConfig & {
  /** True only when the portal itself named a gateway (api_base_url falls back to the built-in one). */
  gatewayFromPortal?: boolean;
};

export interface Skill {
  id: string;
  name: string;
  description: string;
  targetClients: ClientId[];
  mountedClients: ClientId[];
}

export interface AppState {
  activeTab: MainTab;
  user: User;
  serverGatewayUrl: string;
  gateway: GatewayStatus;
  plans: Plan[];
  isLoadingPlans: boolean;
  /**
   * Why the last plan load failed (the request's reason), or null after one that worked. Kept apart
   * from an empty plan list: "could not load" is never shown as "no plans".
   */
  plansLoadError: string | null;
  storePlans: StorePlan[];
  /**
   * Whether the cloud has answered the public plan list, and why its last load failed (else null).
   * Until it answers, `storePlans` holds only the built-in offers, which the shop never sells as the
   * service's own.
   */
  storePlansLoaded: boolean;
  storePlansError: string | null;
  clients: ClientCard[];
  skills: Skill[];
  diagnostics: DiagnosticItem[];
  transactions: Transaction[];
  isLoadingTransactions: boolean;
  theme: Theme;
  titleBarTheme: TitleBarTheme;
  isTrayMiniHudOpen: boolean;
  activeModal: ModalName | null;
  brandSettings: BrandSettings | null;
  isContactModalOpen: boolean;
  demoScenario: DemoScenario;
  isLaunchModalOpen: boolean;
  selectedPlanForLaunch: Plan | null;
  isApiKeyModalOpen: boolean;
  selectedPlanForApiKey: Plan | null;
  defaultPlanId: string | null;
  toast: Toast | null;
  /**
   * End time (epoch ms) of each plan's 5-hour countdown, by plan id, recorded when the plans arrive.
   * Countdown displays derive the seconds left from it (see store/clock.ts and usePlanCountdown).
   */
  countdownEnds: Record<string, number>;
  /** Totals and the row count of the last ledger page. */
  ledgerMetrics: LedgerMetrics;
  ledgerTotal: number;
  /** Which quota alerts are on (settings view). */
  alertSettings: AlertSettings;
  /** The pace forecasts of each plan's windows from the last reload (only where samples allow one). */
  quotaPace: Record<string, PlanPace>;
  /** The plan the plans view shows next (a clicked notification), or null. */
  focusedPlanId: string | null;
  /** Proxy mode: the managed tools go through the local gateway with their own local keys. */
  proxyMode: boolean;
  /** The tools' local keys the gateway gave out in this session, by tool. */
  toolKeys: Record<string, ToolKeyView>;
  /** Whether the program starts at login (null until the native half answered). */
  startAtLogin: StartAtLogin | null;
}

export interface QuotaResetOutcome {
  success: boolean;
  message: string;
}

export interface AppActions {
  setActiveTab(tab: MainTab): void;
  setActiveModal(modal: ModalName | null): void;
  setIsContactModalOpen(open: boolean): void;
  setTitleBarTheme(theme: TitleBarTheme): void;
  setIsTrayMiniHudOpen(open: boolean): void;

  /** Resolves true when signed in; rejects with the request's error (the sign-in view shows it). */
  login(email: string, password: string): Promise<boolean>;
  register(email: string, password: string): Promise<boolean>;
  logout(): void;

  /** Resolves true when the plan list was loaded, false when it could not be (see `plansLoadError`). */
  loadUserSubscriptions(email?: string, silent?: boolean): Promise<boolean>;
  fetchBrandSettings(): Promise<void>;
  /** Loads the cloud's public plan list again (the shop's retry). */
  loadPublicPlans(): Promise<void>;
  fetchTransactions(filters?: LedgerFilters): Promise<void>;
  resetPlanApiKey(planId: string): Promise<boolean>;
  quickGrantTrialPlan(): Promise<boolean>;
  setDefaultPlan(planId: string): void;
  selectActivePlan(planId: string): void;
  bindClientToPlan(clientId: ClientId, planId: string): void;
  rechargeCode(code: string): Promise<boolean>;
  rechargeBalance(amount: number, method?: string): Promise<boolean>;
  purchasePlan(offerId: string, method?: string, code?: string): Promise<boolean>;
  renewPlan(planId: string, code?: string): Promise<boolean>;
  dismissExpiredPlan(planId: string): void;
  resetPlanQuota(planId: string, quotaType: QuotaType, cost: number): Promise<QuotaResetOutcome>;
  setDemoScenario(scenario: DemoScenario): void;
  setAlertEnabled(kind: AlertKind, on: boolean): void;
  /** The plan the plans view shows next; null once it did. */
  setFocusedPlan(planId: string | null): void;

  toggleGateway(): Promise<void> | void;
  toggleAllowLan(on: boolean): Promise<void> | void;
  setGatewayPort(port: number): Promise<void> | void;
  setGatewayNode(name: string, latencyMs: number): void;
  refreshGatewayKey(): Promise<void> | void;
  setServerGatewayUrl(url: string): void;
  /** Rejects with the reason when the tools could not be switched (the switch then stays as it was). */
  setProxyMode(on: boolean): Promise<string[]>;
  renewToolKey(tool: string): Promise<boolean>;
  refreshStartAtLogin(): Promise<void>;
  setStartAtLogin(on: boolean): Promise<void>;

  refreshClientsDetection(): Promise<void>;
  setClientCustomPath(clientId: ClientId, path: string): Promise<void>;
  scanAndAttachRunningClient(clientId: ClientId): Promise<boolean>;
  pickAndSetClientPath(clientId: ClientId, clientName: string): Promise<boolean>;
  openLaunchModal(plan?: Plan | null): void;
  closeLaunchModal(): void;
  openApiKeyModal(plan?: Plan | null): void;
  closeApiKeyModal(): void;
  launchClient(clientId: ClientId): Promise<void>;
  launchClientFromPlan(clientId: ClientId, planId: string, gatewayUrl?: string): Promise<void>;
  downloadClient(clientId: ClientId): Promise<void>;
  toggleSkillMount(skillId: string, clientId: ClientId): void;
  batchMountAllClients(skillId: string): void;

  toggleDarkMode(): void;
  runDiagnostics(): Promise<void>;
  fixDiagnostics(): Promise<void>;
  showToast(title: string, message: string, type?: ToastType, clientId?: ClientId): void;
  hideToast(): void;
}

export type AppStore = AppState & AppActions;

/**
 * The store as its action modules see it: read the whole store, patch the state. Action modules
 * (one per concern) take it as their first argument so tests can drive them without rendering.
 */
export interface StoreApi {
  getState(): AppStore;
  setState(patch: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  subscribe(listener: () => void): () => void;
}
