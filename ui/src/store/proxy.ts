// Proxy mode: the managed tools reach the service through the local gateway. On, each tool is
// injected with the gateway's own address and the tool's local key (the plan keys stay inside the
// program); off, with the service's address and the plan key, as always.
//
// One route decision (`decideRoute`) serves the launch flow, the card flow and the background sync.
// The gateway learns the person's plans after every plan reload and default-plan change (hot switch:
// the tools' next requests use the new default without being touched).
import { resolveGatewayUrl } from '../api/client';
import { readItem, StorageKeys, writeItem } from '../api/storage';
import type { Plan } from '../api/records';
import { configureLocalGateway } from '../bridge/gateway';
import {
  setGatewayPlans,
  setQuitWarning,
  setStartAtLogin as setStartAtLoginNative,
  startAtLoginStatus,
  toolKey,
  type GatewayPlan,
  type ToolKey,
} from '../bridge/proxy';
import { hasNativeHalf } from '../bridge/native';
import { translate } from '../i18n';
import { brand } from '../i18n/brand';
import { fromNativeStatus } from './gateway';
import { pickSyncPlan, SYNCED_CLIENTS, syncClientConfigs, syncIdle, type SyncDeps, type SyncRequest } from './sync';
import type { StoreApi } from './types';

export interface Route {
  gatewayUrl: string;
  apiKey: string;
  /** True when the tool goes through the local gateway. */
  viaGateway: boolean;
}

export interface RouteRequest {
  clientId: string;
  /** The plan bound to the tool, or null: the tool follows the default plan. */
  planId: string | null;
  /** Where the tool goes without proxy mode: the service's gateway and the plan key. */
  direct: { gatewayUrl: string; apiKey: string };
}

export interface RouteDeps {
  toolKey(tool: string, planId: string | null, renew?: boolean): Promise<ToolKey | null>;
}

const nativeDeps: RouteDeps = { toolKey };

/** Thrown when proxy mode is on but the native gateway cannot give the tool a key. */
export class NoGatewayError extends Error {}

/**
 * Where one tool is pointed: the local gateway with the tool's own key in proxy mode (binding the
 * tool to `planId`, or to the default plan when null), else the service directly with the plan key.
 */
export async function decideRoute(proxy: boolean, request: RouteRequest, deps: RouteDeps = nativeDeps): Promise<Route> {
  if (!proxy) return { ...request.direct, viaGateway: false };
  const answer = await deps.toolKey(request.clientId, request.planId);
  if (!answer || !answer.key || !answer.endpoint_url) throw new NoGatewayError(translate('cockpit.proxy.noGateway'));
  return { gatewayUrl: answer.endpoint_url, apiKey: answer.key, viaGateway: true };
}

// --- stored choices ---------------------------------------------------------------------

export function readProxyMode(): boolean {
  return readItem(StorageKeys.proxyMode) === '1';
}

export function writeProxyMode(on: boolean): void {
  writeItem(StorageKeys.proxyMode, on ? '1' : '0');
}

/** Tools launched from the page, each with the plan it was launched with ("" = follows the default). */
export function readToolPlans(): Record<string, string> {
  const raw = readItem(StorageKeys.toolPlans);
  if (!raw) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const out: Record<string, string> = {};
    for (const [tool, plan] of Object.entries(parsed as Record<string, unknown>)) {
      if (typeof plan === 'string') out[tool] = plan;
    }
    return out;
  } catch {
    return {};
  }
}

export function writeToolPlan(tool: string, planId: string | null): void {
  writeItem(StorageKeys.toolPlans, JSON.stringify({ ...readToolPlans(), [tool]: planId ?? '' }));
}

/** The plan a tool is bound to, when that plan is still among the person's plans; else null (default). */
export function boundPlanOf(tool: string, plans: readonly Plan[]): string | null {
  const id = readToolPlans()[tool];
  return id && plans.some((p) => p.id === id) ? id : null;
}

// --- the gateway's plan list (hot switch) ----------------------------------------------

/** The plans as the gateway needs them: those with a key, in the person's order. */
export function gatewayPlansOf(plans: readonly Plan[]): GatewayPlan[] {
  return plans
    .filter((p) => Boolean(p.apiKey))
    .map((p, order) => ({
      planId: p.id,
      name: p.planName || p.id,
      apiKey: p.apiKey,
      active: !p.isExpired,
      models: (p.supportedModels ?? []).map((m) => m.id),
      order,
    }));
}

/** What each store last handed to the gateway; the same list is not sent again. */
const pushedPlans = new WeakMap<StoreApi, string>();

/**
 * Hands the plans and the default plan to the native gateway when they changed (every plan reload
 * and every default-plan change call it). Failures are logged; the next reload tries again.
 */
export async function pushGatewayPlans(api: StoreApi): Promise<boolean> {
  if (!hasNativeHalf()) return false;
  const st = api.getState();
  const plans = gatewayPlansOf(st.plans);
  if (plans.length === 0) return false;
  const defaultPlanId = plans.some((p) => p.planId === st.defaultPlanId) ? (st.defaultPlanId as string) : plans[0].planId;
  const text = JSON.stringify([plans, defaultPlanId]);
  if (pushedPlans.get(api) === text) return false;
  pushedPlans.set(api, text);
  try {
    const status = await setGatewayPlans(plans, defaultPlanId);
    if (status && 'last_failover' in status) api.setState((s) => ({ gateway: { ...s.gateway, lastFailover: status.last_failover ?? null } }));
    return true;
  } catch (error) {
    pushedPlans.delete(api);
    console.error('更新本地网关套餐失败:', error);
    return false;
  }
}

/** Forgets what was handed to the gateway (sign-out), so the next plans go again. */
export function forgetPushedPlans(api: StoreApi): void {
  pushedPlans.delete(api);
}

// --- the quit warning ------------------------------------------------------------------

/** Tells the native half whether quitting from the tray must ask first (proxy mode on), in the page's language. */
export async function pushQuitWarning(on: boolean): Promise<void> {
  if (!hasNativeHalf()) return;
  const t = (key: string) => translate(key);
  const warning = {
    enabled: on,
    title: t('cockpit.proxy.quitTitle'),
    text: t('cockpit.proxy.quitText'),
    confirm: t('cockpit.proxy.quitConfirm'),
    cancel: t('cockpit.proxy.quitCancel'),
  };
  const text = JSON.stringify(warning);
  if (text === sentQuitWarning) return;
  sentQuitWarning = text;
  try {
    await setQuitWarning(warning);
  } catch (error) {
    sentQuitWarning = '';
    console.warn('设置退出提醒失败:', error);
  }
}

/** The warning last handed to the native half (the same one is not sent again). */
let sentQuitWarning = '';

/** For tests: the next warning is sent even when it equals the last one. */
export function forgetQuitWarning(): void {
  sentQuitWarning = '';
}

// --- the tools' targets ----------------------------------------------------------------

/** The tool keys each store already holds, with the plan they were bound to ("" = default). */
const knownKeys = new WeakMap<StoreApi, Map<string, { planId: string; answer: ToolKey }>>();

function keysOf(api: StoreApi): Map<string, { planId: string; answer: ToolKey }> {
  let map = knownKeys.get(api);
  if (!map) {
    map = new Map();
    knownKeys.set(api, map);
  }
  return map;
}

/**
 * The native tool-key command behind a per-store memory: the same tool with the same binding is
 * answered from memory (every plan reload asks for every tool); a new binding or a renewal asks the
 * gateway, and the answer is shown in the settings view.
 */
export function storeRouteDeps(api: StoreApi): RouteDeps {
  return {
    async toolKey(tool, planId, renew = false) {
      const known = keysOf(api).get(tool);
      if (!renew && known && known.planId === (planId ?? '')) return known.answer;
      const answer = await toolKey(tool, planId, renew);
      if (answer) {
        keysOf(api).set(tool, { planId: planId ?? '', answer });
        api.setState((st) => ({ toolKeys: { ...st.toolKeys, [tool]: { key: answer.key, planId: answer.plan_id ?? '' } } }));
      }
      return answer;
    },
  };
}

/** The route of one tool for this store, with the store's proxy switch and tool-key memory. */
export function routeFor(api: StoreApi, request: RouteRequest): Promise<Route> {
  return decideRoute(api.getState().proxyMode, request, storeRouteDeps(api));
}

/** The clients the background sync keeps in step: the usual three, and in proxy mode the tools launched from here. */
export function syncedClients(proxy: boolean): string[] {
  return [...new Set<string>([...SYNCED_CLIENTS, ...(proxy ? Object.keys(readToolPlans()) : [])])];
}

/** The background sync's request for this store: every client's target comes from `routeFor`. */
export function storeSyncRequest(api: StoreApi, extra: Partial<SyncRequest> = {}): SyncRequest {
  const st = api.getState();
  const gatewayUrl = resolveGatewayUrl();
  const plans = st.plans;
  const proxy = st.proxyMode;
  return {
    plans,
    preferredPlanId: st.defaultPlanId,
    gatewayUrl,
    brandId: brand.brandId,
    brandName: brand.brandName,
    clients: syncedClients(proxy),
    route: async (clientId) => {
      const planId = proxy ? boundPlanOf(clientId, plans) : null;
      const apiKey = pickSyncPlan(plans, st.defaultPlanId)?.apiKey ?? '';
      const route = await routeFor(api, { clientId, planId, direct: { gatewayUrl, apiKey } });
      return { gatewayUrl: route.gatewayUrl, apiKey: route.apiKey, planId };
    },
    ...extra,
  };
}

// --- actions ----------------------------------------------------------------------------

/**
 * Turns proxy mode on or off: the managed tools are injected again at once (through the gateway,
 * or directly), and the tray's quit asks first while it is on. The gateway is started when needed.
 */
export async function setProxyMode(api: StoreApi, on: boolean, deps: SyncDeps | undefined = undefined): Promise<string[]> {
  if (on && !hasNativeHalf()) throw new NoGatewayError(translate('cockpit.proxy.noGateway'));
  const before = api.getState().proxyMode;
  writeProxyMode(on);
  api.setState({ proxyMode: on });
  try {
    if (on) {
      if (!api.getState().gateway.isRunning) {
        const status = await configureLocalGateway({ enabled: true });
        if (status) api.setState((st) => ({ gateway: fromNativeStatus(st.gateway, status) }));
      }
      await pushGatewayPlans(api);
    }
    void pushQuitWarning(on);
    await syncIdle();
    // Every tool that may point at the gateway goes back, also when switching off.
    const clients = syncedClients(true);
    return await syncClientConfigs(storeSyncRequest(api, { clients, force: true }), deps);
  } catch (error) {
    writeProxyMode(before);
    api.setState({ proxyMode: before });
    void pushQuitWarning(before);
    throw error;
  }
}

/** Makes a new local key for one tool (the old one stops working) and injects the tool with it. */
export async function renewToolKey(api: StoreApi, tool: string, deps: SyncDeps | undefined = undefined): Promise<boolean> {
  const st = api.getState();
  const planId = boundPlanOf(tool, st.plans);
  const answer = await storeRouteDeps(api).toolKey(tool, planId, true);
  if (!answer) throw new NoGatewayError(translate('cockpit.proxy.noGateway'));
  if (!st.proxyMode) return true;
  await syncIdle();
  const done = await syncClientConfigs(storeSyncRequest(api, { clients: [tool], force: true }), deps);
  return done.includes(tool);
}

/** Remembers the plan a tool was launched with (null: it follows the default plan). */
export function bindToolPlan(tool: string, planId: string | null): void {
  writeToolPlan(tool, planId);
}

// --- start at login -----------------------------------------------------------------------

export async function refreshStartAtLogin(api: StoreApi): Promise<void> {
  try {
    const status = await startAtLoginStatus();
    if (status) api.setState({ startAtLogin: status });
  } catch (error) {
    console.warn('读取开机自启状态失败:', error);
  }
}

/** Rejects with the native failure text (a folder that cannot be written...). */
export async function setStartAtLogin(api: StoreApi, on: boolean): Promise<void> {
  const status = await setStartAtLoginNative(on);
  if (status) api.setState({ startAtLogin: status });
}
